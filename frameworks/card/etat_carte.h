#pragma once
// State shared by the card layer (card access layer and card management) and its traces. The
// layer is compiled into each deliverable that uses cards, so each holds its own instance of this
// state. It reaches the trace facade of its deliverable through the host below, which the
// deliverable's initialisation installs; without one the layer writes no trace.
//
// The card access layer keeps one set of layer-wide values and one slot of per-reader values for
// every reader initialised. Readers are numbered 1 to G_usCompteurLecteurs - 1 in the order of
// their initialisation; slot n - 1 belongs to reader n. A reader number is always checked
// (controle_num_lect) before its slot is touched. Readers are never removed one by one:
// FinGlobales discards them all.
#include <cstddef>
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

inline constexpr const char* CATEGORIE_TORVAL = "TORVAL";
inline constexpr const char* CATEGORIE_TORPCSC = "TORPCSC";
inline constexpr const char* CATEGORIE_MGC = "MGC";

// Priorities of the trace facade.
inline constexpr int PRIORITE_ERREUR = 300;
inline constexpr int PRIORITE_AVERTISSEMENT = 400;
inline constexpr int PRIORITE_INFO = 600;
inline constexpr int PRIORITE_DEBUG = 700;
inline constexpr int PRIORITE_TRACE = 800;

// What the deliverable gives the layer: a trace line of a category at a priority, the start of
// the layer's trace configuration from a folder with the name of its trace file (true when it
// started) and, when the deliverable has them, the stop of the facade, the call-start and
// call-end lines and the unformatted line (without them those lines are plain lines, and a stop
// only switches the layer's lines off).
struct HoteCarte {
  void (*tracer)(const char* categorie, int priorite, const char* texte) = nullptr;
  bool (*demarrer_traces)(const char* dossier, const char* fichier) = nullptr;
  void (*arreter_traces)() = nullptr;
  void (*tracer_debut)(const char* categorie, int priorite, const char* texte) = nullptr;
  void (*tracer_fin)(const char* categorie, int priorite, const char* texte) = nullptr;
  void (*tracer_brut)(const char* categorie, int priorite, const char* texte) = nullptr;
  // The trace facade's version, written at the layer's start.
  const char* (*version_traces)() = nullptr;
};
void installer_hote(const HoteCarte& hote);
const HoteCarte& hote();

// Transports of a reader (G_sTypeLecteur) and kinds of kept reader-access error.
inline constexpr uint8_t TYPE_LECTEUR_TRELM = 4;
inline constexpr uint8_t TYPE_LECTEUR_PCSC = 7;
inline constexpr uint8_t INCONNU_8 = 0xFF;
inline constexpr uint16_t INCONNU_16 = 0xFFFF;
inline constexpr uint16_t ERREUR_GEST_TRELM = 1;
inline constexpr uint16_t ERREUR_GEST_PCSC = 2;

// One entry of the table of contents of a first-generation patient card, as held per reader.
struct EntreeTableMatieres {
  uint8_t valide;
  uint8_t type;
  uint8_t sous_type;
  uint16_t adresse;
};
inline constexpr std::size_t ENTREES_TABLE_MATIERES = 256;

// The per-reader values of the layer (EtatLecteur). Values marked unknown hold all bits set.
struct EtatLecteur {
  uint8_t G_sAtrCarte[32];
  uint16_t G_sLgAtrCarte;
  uint16_t G_sMe1Me2;  // SW1 in the high byte
  uint8_t G_sAIDCarte[16];
  uint16_t G_sLgAIDCarte;
  uint8_t G_sbufferEtat[4];
  uint16_t G_sAdrDerniereZone;
  int16_t G_sCompteurEtatPrecedentCARTE;
  uint8_t G_sBufferLectureMap[512];
  uint8_t G_sModeleCarte;
  uint16_t G_sTabMCHCarte;
  uint16_t G_sTabME2Carte;
  uint16_t G_sTabMCFCarte;
  uint16_t G_sMiseSousTensionParTORVAL;
  uint8_t G_sReponseReset[300];
  uint16_t G_sLongueurReponseReset;
  int16_t G_sCompteurEtatPrecedentLECTEUR;
  int16_t G_sLastCompteurEtat;
  uint8_t G_sLastEtat;  // 3: card present and powered
  uint8_t G_sTypeLecteur;
  uint8_t G_sFlagOn;
  uint8_t G_sInMemeCarte;
  uint8_t G_sTabNumSerie[21];
  uint16_t G_sTypeErreurGEST;
  uint16_t G_sTempoExclu;
  uint16_t G_sRepetitionExclu;
  uint8_t G_tab_first_session;
  uint8_t G_tab_first_exclu;
  EntreeTableMatieres G_TabMat[ENTREES_TABLE_MATIERES];
  uint16_t G_DebTabMat;  // 0xFFFF: table of contents empty
  uint8_t G_sFlagRechercheV1;
  // The PC/SC transport's last code for the reader (ConvertCrPCSC), grown with the slot.
  uint16_t G_usErrRMPcsc;
};

// The general-information record of a card (40 bytes), filled by the card's module.
struct T_TORVAL_Gen {
  uint8_t anomalies[4];
  uint16_t modele;
  char fin_validite[9];  // YYYYMMDD
  uint8_t num_serie[4];  // most significant byte first
  char num_serie_texte[21];
};
static_assert(sizeof(T_TORVAL_Gen) == 40);

// A reader as listed by the layer (InfosLecteur).
struct InfosLecteur {
  char nom_ressource[256];
  uint8_t mode_acces;     // 0 unknown, 1 PC/SC, 3 reader-access manager, 2/4 PC/SC through it
  uint8_t position_pcsc;  // from 1 in the PC/SC reader list, 0 otherwise
  uint8_t is_init;
  uint16_t num_lect;
  uint16_t num_coupleur;
  uint16_t type_carte;  // 0 none, 1 patient card, 2 CPS, 3 unknown kind, 4 not determined
};

inline constexpr std::size_t TAILLE_CHEMIN_TRACES = 1024;

// The card access layer's layer-wide values (TORVAL) and its per-reader slots.
struct EtatTorval {
  // Whether the layer's trace lines are written: the facade was started for the layer.
  bool traces_actives = false;
  bool configure = false;
  int FLAG_TORVAL_INIT = 0;
  uint16_t G_usNombreConfigTORVAL = 0;
  uint16_t G_sModeInitTORVAL = 0;
  uint16_t G_sFlagGestionExclu = 1;
  uint16_t G_sErreurGest_LectNonInit = INCONNU_16;
  bool G_ChargmentPcSc = false;
  char G_acApplication[9] = {};
  char G_ConfigTracesTorvalPath[TAILLE_CHEMIN_TRACES] = {};
  uint16_t G_usCompteurLecteurs = 1;
  EtatLecteur* lecteurs = nullptr;  // G_usCompteurLecteurs - 1 slots
};
EtatTorval& etat_torval();

// The card-kind names of the power-off traces, indexed 0, 1, 2.
inline constexpr const char* nom_des_cartes[3] = {"Orbile1", "Orbile2", "CPS"};

// Slot of an initialised reader; the number must have passed controle_num_lect.
EtatLecteur& lecteur(uint16_t usLecteur);

// 0x65 for reader 0, 0x60 for a reader not below the counter, else 0.
Statut controle_num_lect(uint16_t usLecteur);

// Grows every per-reader table to n slots, n being the number of the reader being added (the
// current G_usCompteurLecteurs): 0, or 0x99 when memory runs out, the tables then unchanged.
Statut Allocinit(uint16_t n);
// The common per-reader table alone, its new slot n - 1 zeroed.
Statut AllouerGlobalesCommunes(uint16_t n);

// A card module's index table: G_usCompteurLecteurs - 1 entries; entry n - 1 holds n while the
// module holds a card powered on in reader n.
void InitTableIndice(uint16_t* table);
Statut AddCarteTableIndice(uint16_t* table, uint16_t usLecteur, uint16_t usPosition);
// 0, or 0x64 when no entry holds the reader.
Statut SuppCarteTableIndice(uint16_t* table, uint16_t usLecteur);

// Empties the reader's table of contents (also offered as InitTabMatV1).
void RazTabMat(uint16_t usLecteur);
// Every slot back to "no card known"; exclusivity managed inside the layer; no application name.
void RazVar();
// Frees the per-reader tables and the first-generation tables of contents.
void FinGlobales();
// The kept reader-access error of the reader cleared by its transport.
void resetErreur(uint16_t usLecteur);
// The PC/SC transport's kept code of the reader cleared (when the reader has a slot).
void resetErreurPCSC(uint16_t usLecteur);
// The reader-access manager's kept code of the reader cleared.
void resetErreurTRELM(uint16_t usLecteur);
// The second-generation patient card's memory of the reader (its last selection, the four flags
// of the card identifiers it read) cleared.
void EffacerMemoireOB2(uint16_t usLecteur);

// The reader list: count 0 frees it (null after); otherwise allocated or resized to `count`
// records, their content left to the caller. 0, or 0x99 (the list unchanged).
Statut AllocDynListeLecteur(uint16_t usNombre, InfosLecteur** ppListe);

// One line of the category, formatted here; nothing when the traces are off or no host is there.
void tracer(const char* categorie, int priorite, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Card access layer: configuration (configuration_torval.h; this form keeps no detail) and end.
uint16_t ConfigTORVAL(const char* pcDossier);
uint16_t FinTORVAL();

}  // namespace carte
