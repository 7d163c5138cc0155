#pragma once
// Duplicates every desktop output of every adapter through DXGI 1.2.
#include "deskgrab/dxgi/IDuplicatedOutput.h"

namespace deskgrab {

class DxgiDuplicationSource : public IDuplicationSource {
 public:
  int Open(std::vector<std::unique_ptr<IDuplicatedOutput>>* outputs) override;
};

}  // namespace deskgrab
