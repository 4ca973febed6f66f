// The reference for the console's start: the least a C++ program does to
// start, print a few lines through the C++ library's streams, and end.
//
//   hello_world
#include <iostream>

int main() {
    std::cout << "Canvas\n  Emberleaf\n  Vorkel Mods Studio\n";
    return 0;
}
