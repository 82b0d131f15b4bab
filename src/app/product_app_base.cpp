#include "app/product_app_base.h"

#include "methods/method_list.h"

void mnAppBase::RegisterMethods(wxConfigBase* settings)
{
    // The shipped list already holds the order and passes over methods this build lacks.
    RegisterShippedMethods(settings);
}
