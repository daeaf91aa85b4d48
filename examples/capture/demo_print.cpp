// Draws the synthetic print that the demo lays on a simulated platen, as a binary PGM file:
//   vx_demo_print flat1|flat2|flat3|flat4|roll SEED FILE.pgm
#include "support/synthetic/synthetic_print.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: vx_demo_print flat1|flat2|flat3|flat4|roll SEED FILE.pgm\n";
        return 2;
    }
    const std::string kind = argv[1];
    const auto seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    vx::synthetic::SyntheticPrint print;
    if (kind == "flat1")
        print = vx::synthetic::MakeFlatPrint(seed);
    else if (kind == "roll")
        print = vx::synthetic::MakeRolledPrint(seed);
    else if (kind == "flat4") // four fingers: the platen of a four-finger scanner
        print = vx::synthetic::MakeSlapPrint(seed, 4);
    else if (kind == "flat2" || kind == "flat3")
        print = vx::synthetic::MakeSlapPrint(seed, kind[4] - '0', 800, 750);
    else
        return 2;
    return vx::synthetic::WritePgm(argv[3], print.image.View()) ? 0 : 1;
}
