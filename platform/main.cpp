#include <cstdio>

int main()
{
    std::puts("itemlist: the main window is not built yet.");
    return 0;
}
