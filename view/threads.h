// The viewer's threads: the programs' one pool (common/workers.h) with the
// viewer's errors.
#pragma once

#include "common/workers.h"
#include "view/error.h"

namespace zoetra::view {

using zoetra::processors;
using zoetra::startable_threads;
using zoetra::threads_in_address_space;

class Workers : public zoetra::Workers<Error> {
 public:
  explicit Workers(int threads)
      : zoetra::Workers<Error>(threads, Error{"out of memory", Cause::out_of_memory}) {}
};

}  // namespace zoetra::view
