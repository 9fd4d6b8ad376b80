#pragma once
// The header checks and limits of a load: from the picture's header and the request, the
// page, the size as stored against the limit, the rows a PNM file holds, and the box the
// pixels are shrunk into, before a pixel is decoded.

#include <span>
#include <string>
#include <vector>

#include "import/load_messages.h"
#include "import/loader_choice.h"
#include "import/picture_loading.h"
#include "import/picture_pipeline.h"

namespace veldrin::import {

/// A load as planned from the header.
struct PlannedLoad {
  Plan plan;
  /// False when the header could be read only as damaged (the request accepts damage): the
  /// pixels are then taken as far as they can be read.
  bool strict = true;
  std::string damage;              ///< why the picture is damaged, once it is known to be
  std::vector<std::string> notes;  ///< for the user, in the order they arose
};

/// Plans the load of `bytes`, which `loader` takes. Refuses (Failure(kRefused), naming the
/// input) a negative page or one the picture does not have, a picture of more pixels than
/// request.maxPixels by its header, and, unless the request accepts damage, a damaged
/// header or a PNM file whose data end early. The box fits the request's and kMaxWidth x
/// kMaxHeight, turned as the picture is stored; for pixels that are not square it is the
/// exact size shownSize gives. A shrink the user did not ask for, the page used of several,
/// and missing PNM rows are noted.
PlannedLoad planLoad(std::span<const unsigned char> bytes, const Loader& loader,
                     const LoadRequest& request, const Naming& naming, const LoadTicket& ticket,
                     const WarningLog& warnings);

}  // namespace veldrin::import
