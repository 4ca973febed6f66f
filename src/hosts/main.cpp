#include <cstdio>
int main() {
    std::fputs("emberleaf: the console host is being written\n", stderr);
    return 1;
}
