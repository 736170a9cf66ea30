#include "silence_detect.hpp"

int main(int argc, char** argv) { return quillomark::silence_detect::main(argc, argv); }
