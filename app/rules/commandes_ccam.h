#pragma once
// The CCAM consultation and search commands: the professional looks into the CCAM reference
// data of the act-coding framework by type of data (132) or finds act codes by filter (134).
// Which data a consultation concerns is not fixed here: table "CCAMTables" of the tables
// directory gives one line per type of data, so the consultable data follow the installed
// tables.
//
// CCAMTables, columns separated by ',' (column 3 and 4 list group numbers joined by '+'):
//   0 key "01" to "54" | 1 type name | 2 request identifier ("CCAM-8") | 3 request groups (the
//   first decides the first group; "3103" second adds the sector group of a modification) |
//   4 consultation: answer groups shown; modification: the group of the new value
//
// Answer texts by group: 3113 AAAAMMJJ as JJ/MM/AAAA; 3114 a '.' before the last 3 digits;
// 3116 "Oui"/"Non"; 3117 a '.' before the last 2 digits; 3118 field 1 " : " field 2; 3119
// fields 2, 3... one a line; any other field 1 as it is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "requetes_vod.h"

// One line of CCAMTables.
struct TypeDonneeCCAM {
  std::string cle, nom, identifiant, groupes, reponses;
};
// The line whose type name equals `nom` (a-z compared without case when `sans_casse`).
std::optional<TypeDonneeCCAM> TypeDonneeCCAM_Trouver(const char* nom, bool sans_casse);
// The type name of each key of `cles` ('+'-joined), a single blank for a key without a line,
// joined by '+': the choice list of the dialogs.
std::string TypesDonneeCCAM_Liste(const char* cles);

// Consults one type of data of an act. `date` "JJ/MM/AA" or "JJ/MM/AAAA" (null or empty: the
// working date); `activite` one character; the two codes one character each, may be empty.
// Without a caller's buffer the text goes to the result window (title "Résultat") and a failed
// call is shown in a message box; into a caller's buffer (`taille` bytes) the text, or "Erreur
// pour : <code>", stays with the caller (occurrences and lines joined by '+'). A type without
// its line or columns ends silently. 0.
int32_t CCAM_ConsulterDonnee(int64_t fenetre, const char* type, const char* code, const char* date,
                             const char* activite, const char* code1, const char* code2,
                             char* tampon, std::size_t taille);
// The filter search shown in the result window: "Recherche par filtre (<filter>) :" and one line
// "<code> - <long label>" per code. 1 when the framework answered, else 0 (message shown).
int32_t CCAM_RechercherParFiltre(int64_t fenetre, const char* filtre);
// The check of the code dialogs: 1 when the code has exactly 7 characters or is "*" alone;
// else "Erreur de saisie du code" (title "Code CCAM") and 0.
int32_t CCAM_ValiderCode(int64_t fenetre, const char* code);

// Commands 132 to 136: their dialogs, then the consultation, the search, the modification or
// the cancel. 1 confirmed (and, for a modification or a cancel, accepted), 0 cancelled, nothing
// chosen or refused.
int32_t CCAM_DialogueConsulter(int64_t fenetre);
int32_t CCAM_DialogueRechercherMotCle(int64_t fenetre);
int32_t CCAM_DialogueRechercherFiltre(int64_t fenetre);
int32_t CCAM_DialogueModifier(int64_t fenetre);
int32_t CCAM_DialogueAnnuler(int64_t fenetre);

// The keyword search (scope 3) shown in the result window like the filter search. 1 when the
// framework answered, else 0 (message shown).
int32_t CCAM_RechercherParMotCle(int64_t fenetre, const char* mot_cle);
// A modification of one type of data of an act at the working date: the new value asked by
// "Paramétrer un code" (group 3110) or "Paramétrer un montant" (group 3117, hundredths rounded
// half up), then, once accepted, the framework's modification file saved with the code as
// comment. 1 when accepted; 0 for a type without its line ("Pas de choix"), a cancelled value
// dialog (nothing sent) or a refusal ("Erreur d'enregistrement pour :", answered to a host as
// its error; nothing saved). A change the save could not write is not kept: the framework's
// referential is loaded again from its files, as they still are, and the failure is reported
// under the same title with the save's status (0).
int32_t CCAM_ModifierDonnee(int64_t fenetre, const char* type, const char* code,
                            const char* activite);
// The user modification of that type of data dropped, then the same save once accepted (a save
// that fails undoes the cancel the same way, "Erreur d'annulation pour :"). 1 when accepted and
// saved.
int32_t CCAM_AnnulerModification(int64_t fenetre, const char* type, const char* code,
                                 const char* activite);

// The framework's keyword search, modification, cancel and save as the commands reach them.
// CommandesCCAM_Installer installs the act-coding request path's own (VOD_MotCle, VOD_Modifier,
// VOD_Annuler, VOD_Sauvegarder), which answer kStatutVODAbsent without calling when the
// framework is not there, and the framework's reload (the referential read again from its files,
// which drops a change made in memory but not saved); a member not installed names itself "non
// disponible" in the analysis trace and answers kStatutVODAbsent (the keyword search with its
// answer emptied; the reload 0).
struct ServicesModificationCCAM {
  uint16_t (*rechercher_mot_cle)(const char* mot_cle, unsigned long cadre,
                                 ReponseVOD& reponse) = nullptr;
  uint16_t (*modifier)(const char* identifiant, const char* date_effet,
                       const RequeteVOD& requete) = nullptr;
  uint16_t (*annuler)(const char* identifiant, const RequeteVOD& requete) = nullptr;
  uint16_t (*sauvegarder)(const char* commentaire) = nullptr;
  // 1 when the framework is loaded again.
  int32_t (*recharger)() = nullptr;
};
// Installs the services (a null member keeps its fallback); answers those in place before.
ServicesModificationCCAM ModificationCCAM_DefinirServices(const ServicesModificationCCAM& s);

// The answer text of a consultation's answer groups (`reponses` '+'-joined) over an answer zone;
// `saut` joins occurrences and lines.
std::string CCAM_TexteReponse(const std::string& reponses, const uint8_t* zone,
                              uint64_t longueur, const char* saut);

// The end of a command that may have done nothing: when `fait` is 0 and the command comes from a
// host with no error kept yet, the error "Saisie abandonnée" under `titre`, so that the host is
// never answered a success for an escaped dialog. Returns `fait`.
int32_t Commande_ConclureHote(int64_t fenetre, int32_t fait, const char* titre);

// Installs commands 132 to 136.
void CommandesCCAM_Installer();
