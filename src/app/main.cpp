#include "app/win_main.hpp"

int main(int argc, char** argv) { windows_fs_scanner::main(argc, argv); }
