#include <cstdio>

int main()
{
    std::fputs("sqlsim: not built yet\n", stderr);
    return 1;
}
