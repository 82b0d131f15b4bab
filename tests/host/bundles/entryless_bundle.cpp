// A stand-in main bundle without the entries, for the loaders' missing-entry case.
extern "C" {
__attribute__((visibility("default"))) int g_entrylessBundleLoaded = 1;
}
