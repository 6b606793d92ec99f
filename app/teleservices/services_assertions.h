#pragma once
// The card side's assertion services built by the teleservices: the practitioner's signed
// assertion over the current CPS session, and the patient card's assertion after its presence
// check. Installed by the application at start-up (Assertions_DefinirServices).
void Teleservices_InstallerAssertions();
