#pragma once
// Stored invoice re-reading: the data of an invoice already written, brought back for a command
// to work on again. The invoice is the current one (IdFactureCourante_Lire); its files lie in the
// invoice folder (working directory "FSE").
//
//   DRE_PreparerAnnulation   (62) the DRE sent for the invoice, re-read from the card-system
//                            block of "File<id>.kob" into the invoice zone and turned into the
//                            cancellation of its complementary part; the index "File<id>.hif"
//                            and the workspace image "File<id>.inf" marked
//   Patient_RelireFacture    (50) the patient-card block of "File<id>.kob" as a new zone
//   FSE_RelireNatureAssurance (50) the nature of insurance of the stored FSE (2 characters at
//                            byte 76 of "File<id>.fse", the first B2 record) into the patient
//                            card zone as group 7
//
// A stored file missing from the invoice folder is taken from its backup folder (the invoice
// folder's path followed by "bak"), else extracted there from the day archives and removed once
// read.
//
// Safety: a data file is read whole in memory and only its block is kept, which must fit the
// 64 KB invoice zone; a stored FSE shorter than 78 bytes is not read. A cancellation whose data
// file cannot be read (or holds no card-system block) stops before the index or the image is
// touched, so a failed re-read never marks an invoice "part AMC annulée".
#include <cstdint>
#include <string>

// Cancellation of the complementary part of the selected DRE: 0 done (or a simulation case, or
// no invoice folder), 1 refused or failed (reported with KOB_Err_Message).
int32_t DRE_PreparerAnnulation(int32_t cas, int64_t fenetre);

// The patient-card block of the invoice's data file in a new zone (released with
// Appel_KOB_LibererZoneMem), followed by a group 116 holding the invoice identifier. 0 done
// (also without an invoice folder: then no zone); 1 no current invoice or file not loaded; 2 an
// empty block; else the allocation's status. Zone and length are null and 0 on any failure.
int32_t Patient_RelireFacture(int64_t fenetre, uint8_t** zone, uint64_t* longueur);

// The stored FSE's nature of insurance traced and appended to the patient card zone
// (ZoneCartePatient, when present and with room) as a group 7 of 17 fields whose field 1 is "O"
// for nature "13", else "N". 0 read (or no invoice folder), 1 not loaded.
int32_t FSE_RelireNatureAssurance();

// The plain content of "File<id>.<extension>" of the invoice folder, from its backup folder or
// the day archives when it is not there; false when it cannot be had.
bool FactureStockee_Charger(const std::string& dossier, const std::string& id,
                            const char* extension, std::string& contenu);

// Installs the DRE cancellation in the invoice commands and the patient re-read in the card
// commands.
void RelectureFacture_Installer();
