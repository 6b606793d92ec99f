#pragma once
// The returns: acknowledgement files taken and applied to their batches, batches in error and
// without acknowledgement, claim-report acknowledgements. Retours_Installer puts them in place
// of the batch commands' "not yet available" services (start-up).
void Retours_Installer();
