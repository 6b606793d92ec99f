#pragma once
// The configuration report of the card-system components (command 40): the output zone of
// KOB_LireConfig turned into the text report "Configuration KOB et lecteur", made the pending
// result of the result window, and the three main versions recorded in section "Configuration"
// of the main profile. Groups of the zone read:
//   60  1 billing-services framework, 2 reader-access manager, 3 reader driver (keys KOB,
//       TRELM and VRM, each cut to 127 bytes, written only when the field is there)
//   61  the reader: 1, 2, 3 its name, 6 and 7 its software; its date is then asked of the
//       reader resource of the main profile (KOB_LireDateLecteur)
//   62  1 the framework library, 2 the external tables, 3 their version
//   63  1 to 4 the reader-access manager: version, server, client, information
//   64  one occurrence per declared component: 1 identifier, 2 label, 3 version
// The text is built in a buffer of 16,384 bytes as lines separated by "+": a label goes in
// only when it fits the room left, a value only when it is shorter than that room, so that a
// zone of any size never writes past the buffer.
#include <cstdint>

// 0 when the report was set as the pending result; 1 when its text could not be allocated
// (reported "Erreur d'allocation" under "Config").
int32_t DecoderConfiguration(const uint8_t* zone, uint64_t taille);

// Puts the decoding and the regulatory tables' report into command 40's services.
void RapportConfiguration_Installer();
