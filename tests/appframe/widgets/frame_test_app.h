// The application object of the frame's window-test program: an image application without a product
// behind it. Its start-up queues two start-up tasks that write into StartupLog(), so a test can see
// that they ran only once the event loop did, after OnInit had returned.
#pragma once

#include <string>
#include <vector>

// "ran <name> after OnInit" or "ran <name> during OnInit", in the order the tasks ran.
std::vector<std::string>& StartupLog();
