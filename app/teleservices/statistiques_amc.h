#pragma once
// The daily statistics file of the complementary-insurer online services (directory search for
// DRE addressing, rights request, commitment request, endpoint lookup), for outside statistics
// tools. One file a day shared by the four services.
//
// Name: [SELAMC] `Trace` of the main profile with "_AAAAMMJJ" of the working day inserted before
// its last '.' (appended when it has none), in the application folder. Empty `Trace`: no
// statistics at all. Lines are separated by CR LF; the service that finds the file missing
// creates it with its own header line. Each request's line starts with its prefix, then its
// fields each followed by ';' (empty values leave the field empty):
//   "AMCDRE;"                     MessageId, request time, duration, NUM_AMC, ID_PS, CODE_RETOUR, URL_AMC
//   "IDB;" "AMCIDB;" "AMCCLC;"    MessageId, request time, duration, NUM_AMC, CONV, CSR, ID_PS,
//                                 DOMAINE, CODE_RETOUR, URL_AMC
//   "CLC;"                        MessageId, request time, duration, IdNationalPS
// The file names patients' insurers and the practitioner who asked: it is created 0600.
#include <string>
#include <string_view>

#include "statistiques_adri.h"

inline constexpr std::string_view kEnteteStatistiquesAMCDRE =
    "Service;MessageId;DateHeureRequete;DeltaDateHeureReponse;NUM_AMC;ID_PS;CODE_RETOUR;URL_AMC";
inline constexpr std::string_view kEnteteStatistiquesAMCIDB =
    "Service;MessageId;DateHeureRequete;DeltaDateHeureReponse;NUM_AMC;CONV;CSR;ID_PS;DOMAINE;"
    "CODE_RETOUR;URL_AMC";
inline constexpr std::string_view kEnteteStatistiquesAMCCLC =
    "Service;MessageId;DateHeureRequete;DeltaDateHeureReponse;IdNationalPS";

// The day's file path; empty when [SELAMC] `Trace` is empty.
std::string AMC_CheminStatistiques();

// The header line a service writes into a new day's file, chosen by the service's line prefix:
// "AMCDRE;" the directory search's, "CLC;" the commitment request's, any other (the rights request
// "IDB;", the endpoint lookup "AMCIDB;" and "AMCCLC;") the rights request's.
std::string_view AMC_EnteteStatistiques(std::string_view prefixe);

// One request's line. Without a file name, or when the file cannot be made or opened, everything
// is a no-op (the statistics are optional).
class StatistiqueAMC {
 public:
  // Creates the day's file with the service's header when missing, opens it for appending (which
  // starts a new line) and writes the prefix.
  void ouvrir(std::string_view prefixe);
  // Writes the text as it is.
  void ecrire(std::string_view texte) { ligne_.ecrire(texte); }
  // Writes the text followed by ';'.
  void champ(std::string_view texte) { ligne_.champ(texte); }
  // The fields every service writes after its exchange: [Standard] `MessageID` of the main
  // profile, the request time (14 digits, taken just before the exchange), the exchange's duration
  // in milliseconds on 9 digits, and NUM_AMC: `Identifiant_AMC` of Patient.par in the interface
  // directory, section "Beneficiaire", else "Bénéficiaire" (10 characters at most).
  void champs_communs(const char* heure_requete_14, long duree_ms);
  // CONV and CSR of the rights request and the endpoint lookup, from `NumComplEDI` of
  // Patient.par (section "Beneficiaire", else "Bénéficiaire"): CONV its characters 2 and 3 when it
  // has more than one, CSR its characters from the fourth on when it has more than three.
  void champs_convention();
  void fermer() { ligne_.fermer(); }
  bool ouvert() const { return ligne_.ouvert(); }

 private:
  StatistiqueJournaliere ligne_;
};
