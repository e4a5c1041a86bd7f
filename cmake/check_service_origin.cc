// Run once when the program is configured: the built-in service origin, read from the file named
// by the first argument, checked by the rule the program applies at start. Prints the origin the
// program would use and exits with 0, or prints why the program would refuse it and exits with 1.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "lookup/service_origin.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream file(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const morvanel::OriginCheck check = morvanel::check_service_origin(text);
    std::cout << (check ? check.origin : check.problem);
    return check ? 0 : 1;
}
