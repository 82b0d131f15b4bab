// The ThreadSanitizer suppressions of a test program that shows windows: include it in exactly one
// source file of the program. Only the toolkit's own libraries are named, never ours.
#pragma once

#if defined(__SANITIZE_THREAD__)
// GTK, GLib and the X and font libraries under them run threads of their own that the sanitizer cannot
// follow; nothing of ours is named here.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libgtk-3.so\n"
           "called_from_lib:libgdk-3.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libdbus-1.so\n"
           "called_from_lib:libatk-bridge-2.0.so\n"
           "called_from_lib:libfontconfig.so\n"
           "called_from_lib:libpango-1.0.so\n"
           "called_from_lib:libcairo.so\n"
           "called_from_lib:libX11.so\n"
           "called_from_lib:libXext.so\n"
           "called_from_lib:libxcb.so\n"
           // The X libraries lock their display through pointers to functions set up before the
           // sanitizer sees them: every X client library, by its name's prefix.
           "mutex:libX\n"
           "mutex:libxcb\n"
           "mutex:libGL\n"
           "mutex:libEGL\n"
           "mutex:libgdk-3.so\n"
           "mutex:libgtk-3.so\n"
           "mutex:libglib-2.0.so\n"
           "mutex:libcairo.so\n"
           "mutex:libgdk_pixbuf-2.0.so\n"
           "mutex:libpango\n"
           "race_top:libglib-2.0.so\n"
           "race_top:libgobject-2.0.so\n"
           "race_top:libgio-2.0.so\n"
           "race_top:libgtk-3.so\n"
           "race_top:libgdk-3.so\n"
           "race_top:libfontconfig.so\n"
           "race_top:libpango-1.0.so\n"
           "race_top:libcairo.so\n"
           "deadlock:libglib-2.0.so\n"
           "deadlock:libgtk-3.so\n";
}
#endif
