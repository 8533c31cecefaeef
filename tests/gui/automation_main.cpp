// The automation build used by the GUI tests: the program itself, with
// WebKitWebDriver allowed to drive its window.
#include "shell/shell.hpp"

int main() {
  zvn::allow_automation_for_tests();
  zvn::run();
}
