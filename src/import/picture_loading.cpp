/*
 * Starts and stops libvips for the process and turns a file's bytes into a finished picture.
 * Loading checks the size, identifies the loader, plans, computes the pixels and turns them
 * upright. A strict attempt comes first, unless the plan rules it out; a lenient one follows only
 * for damage the request accepts. One warning log gathers what all these steps meet, and refusals
 * leave as exceptions.
 */
#include "import/picture_loading.h"

#include <vips/vips.h>

#include <optional>
#include <utility>

#include "core/messages.h"
#include "import/bounded_input.h"
#include "import/load_messages.h"
#include "import/load_plan.h"
#include "import/loader_choice.h"
#include "import/orientation.h"
#include "import/picture_pipeline.h"
#include "platform/file_kind.h"

namespace veldrin::import {

bool startPictureLoading(const char* programName, std::string& error) {
  // Must precede VIPS_INIT, since libvips looks for its modules while it starts.
  keepModulesOut();
  if (VIPS_INIT(programName) != 0) {
    error = vips_error_buffer();
    vips_error_clear();
    if (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  // One picture, read once: no cache of operations is needed, and none is kept.
  vips_cache_set_max(0);
  // Comes after VIPS_INIT, when libvips has registered the loaders to choose among.
  allowOnlyOurLoaders();
  catchVipsWarnings();
  return true;
}

void stopPictureLoading() { vips_shutdown(); }

LoadedPicture loadPicture(const std::string& name, const LoadRequest& request) {
  // The bytes travel on as a span, which owns nothing, so both holders live here until loading is
  // done.
  ReadableInput input;
  std::vector<unsigned char> read;
  return loadPictureFromMemory(readWithinBounds(name, request.maxPixels, input, read), name,
                               request);
}

LoadedPicture loadPictureFromMemory(std::span<const unsigned char> bytes, const std::string& name,
                                    const LoadRequest& request) {
  const Naming naming = namingOf(name);
  WarningLog warnings;
  // Declared after the log, so it ends before the log is destroyed.
  const WarningScope scope(warnings);
  const std::string unreadable = naming.sentence + " is not a picture that can be read: ";
  if (bytes.empty()) throw refused(naming.sentence + " is empty: it holds no picture");
  if (bytes.size() > byteLimitFor(request.maxPixels)) {
    throw tooManyBytes(naming, std::to_string(bytes.size()) + " bytes", request.maxPixels);
  }
  const std::optional<Loader> loader = findLoader(bytes);
  const bool signature = hasPictureSignature(bytes);
  // Bytes that open like a known picture but find no loader of ours are called damaged, not of an
  // unknown kind.
  if (signature && (!loader || loader->kind == nullptr || loader->isMagick())) {
    throw refused(naming.sentence + " is damaged: its header cannot be read");
  }
  if (!loader) throw refused(unreadable + "it is of no kind veldrin-import reads");
  if (loader->kind == nullptr && loader->isMagick()) {
    throw refused(unreadable + "it is of no kind veldrin-import reads");  // ImageMagick's guess
  }
  if (loader->kind == nullptr) {
    const char* nickname = vips_nickname_find(g_type_from_name(loader->className.c_str()));
    throw refused(unreadable + "veldrin-import does not take the files libvips reads with " +
                  (nickname != nullptr ? nickname : loader->className.c_str()));
  }

  LoadedPicture loaded;
  const GatePass pass(loader->kind->onWorkers, warnings);
  const LoadTicket ticket;
  PlannedLoad planned = planLoad(bytes, *loader, request, naming, ticket, warnings);
  const Plan& plan = planned.plan;
  loaded.notes = std::move(planned.notes);
  // Filled by planLoad when the plan is not strict; otherwise set below from the strict attempt's
  // trouble.
  std::string& damage = planned.damage;

  if (planned.strict) {
    std::optional<Trouble> trouble = attempt(bytes, plan, true, loaded.picture, ticket, warnings);
    // Every row may be computed although a tile failed with no more than a warning. That counts as
    // damage too, with row -1 because no row is known.
    if (!trouble && warnings.tileFailed()) trouble = Trouble{-1, warnings.first()};
    if (!trouble) {
      // The pipeline runs with no_rotate, so the turn is made here, once.
      loaded.picture = upright(std::move(loaded.picture), plan.orientation);
      loaded.warning = warnings.folded(naming);
      return loaded;
    }
    // Uses the height the strict attempt stored, so it must be built before the picture is reset
    // below.
    const std::string where =
        trouble->row < 0
            ? ""
            : "; " + rowsMissing(trouble->row, loaded.picture.height) + " cannot be read";
    if (!request.acceptDamaged) {
      throw refused(naming.sentence + " is damaged: " + trouble->reason + where + kDamagedHint);
    }
    damage = trouble->reason + where;
  }
  // Taken as far as it can be read: the decoder fills in what is missing.
  loaded.picture = RgbaPicture();
  // Trouble even in the lenient attempt means there is nothing to keep, so acceptDamaged no longer
  // helps.
  if (const std::optional<Trouble> trouble =
          attempt(bytes, plan, false, loaded.picture, ticket, warnings)) {
    throw refused(naming.sentence + " is damaged: " + trouble->reason);
  }
  loaded.picture = upright(std::move(loaded.picture), plan.orientation);
  loaded.notes.push_back(naming.sentence + " is damaged (" + damage +
                         "); converted as far as it could be read");
  loaded.warning = warnings.folded(naming);
  return loaded;
}

}  // namespace veldrin::import
