#pragma once

#include "core/Options.h"
#include "core/Records.h"

#include <map>
#include <string>
#include <vector>

// What each page of the pad sheet says, decided apart from how it is drawn.
namespace quorvane::Sheet {

// One pad of the sampler's grid.
struct Cell {
    enum class Kind { empty, sound, dropped };

    Kind kind = Kind::empty;
    std::string label;   // the pad on the sampler: "A01" (banks of 12 on the MPC 500)
    std::string name;    // the source sample's name
    std::string output;  // the sample's name on the sampler, "S0000101"; empty when dropped
    int part = 0;        // the floppy holding it, from 1; 0 for plain files and single floppies
    std::vector<std::string> notes;
};

// One program's page.
struct ProgramPage {
    std::string name;
    std::string pgm;         // "BIGD0001.PGM"
    std::string size;        // "4.63 MB · 14% of 32 MB sample memory"
    std::string error;       // why the program is not written; empty when it is
    std::vector<int> slots;  // the drive numbers of its images, in part order
    int banks = 4;
    int padsPerBank = 16;
    std::vector<Cell> cells;           // padsPerBank × banks, pad 1 first
    std::vector<std::string> leftOut;  // source pads the sampler has no pad for: "D01 Kick"
};

// The page of `row` for `options`; `slotOf` maps image file names to drive numbers.
ProgramPage programPage(const Planned& row, const Options& options, const std::map<std::string, int>& slotOf);

// The column (from the left) and the row (from the top) of pad `index` (0-based within its bank)
// in a bank of `padsPerBank` pads laid out as the sampler's pads are: four rows, pad 1 at the
// bottom left, numbers rising to the right and then upwards.
struct Position {
    int column = 0;
    int row = 0;
};
Position position(int index, int padsPerBank);

}  // namespace quorvane::Sheet
