#pragma once

#include "catalog/import/ImportPlan.h"
#include "catalog/importing/ImportState.h"
#include "core/Rows.h"

#include <functional>
#include <memory>

namespace sonark {
class Flag;
class Index;
}  // namespace sonark

namespace sonark::CatalogImporter {

// Called from the lanes with a copy of the progress, after a file starts and
// after it is recorded; never on the main thread.
using ProgressCallback = std::function<void(const Progress&)>;

// Imports the files of one plan of one tracks folder on `lanes` parallel lanes
// (at least one), each file as importFile does, stamping every track with the
// next catalog epoch. A raised stop flag is seen between files: files under
// way finish, the rest are unreached. Ends with one "catalog.import" journal
// line. Blocking; never throws. `tracksFolder` is where the catalog's copies
// go (empty: the data folder's "Tracks").
Result run(const Plan& plan, const SourceRow& source, Index& index, int lanes, const Flag* stop = nullptr,
           const ProgressCallback& progress = {}, const QString& tracksFolder = {});

}  // namespace sonark::CatalogImporter
