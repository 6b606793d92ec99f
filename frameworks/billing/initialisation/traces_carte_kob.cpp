// The card layer's trace host in kobosx: the shared host over kobosx's own trace facade. The
// facade keeps one state per deliverable: a start here neither starts nor stops the common
// services' traces, and theirs leave this one alone.
#include "traces_carte_kob.h"

#include "traces_hote.h"

namespace kob {

void installer_traces_carte() { carte::installer_hote_facade(); }

}  // namespace kob
