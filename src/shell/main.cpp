/*
 * Entry point: hands control to zvn::run, which never returns.
 */
#include "shell/shell.hpp"

int main() { zvn::run(); }
