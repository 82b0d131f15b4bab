// mnAppBase: the product's application class above the frame's image application. For now it holds
// only what runs without an application object: the registration of the resize methods, which a
// headless job and the windowed start-up share.
// Main thread. The method registry owns what RegisterMethods creates (see methods/method_registry.h);
// the settings object stays the caller's. Nothing fails: a method that cannot be made is left out.
#pragma once

#include "appframe/image_app/image_app.h"

class wxConfigBase;

class mnAppBase : public qmImageApp {
public:
    // Registers one prototype of every shipped method in the product's fixed order, which is the
    // method index everywhere (menus, presets, the "method" option); presets and remembered default
    // preset names come from `settings` when it is given.
    static void RegisterMethods(wxConfigBase* settings);
};
