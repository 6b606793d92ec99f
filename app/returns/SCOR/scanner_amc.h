#pragma once
// The complementary-insurer datamatrix read by the scanner station (command 849): one reading
// through the station exchange (scanner.h), its data handed to IDM_OB_AMC (49) as "D" + data with
// the command mode of scanned data, the command state restored afterwards.
#include <cstdint>

// 1 when data was read and handed on, 0 otherwise.
int32_t ScannerAMC_Acquerir(int64_t fenetre);

// Wires command 849.
void ScannerAMC_Installer();
