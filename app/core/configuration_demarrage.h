#pragma once
// What the configuration load keeps at start-up besides the frameworks, the small version
// reports of the act-coding and tariff frameworks, the electronic patient-card (eOB) session
// state, and the check that swaps the two PC/SC reader resources.
//
// Settings of "Paramètres" kept by the load: `Syntaxe_stricte` (O), `Config_distante` (N; when
// "O" also `Timeout`, default 3600, and the start of its period), `CCAM` (O), `CCAM_bis` (N),
// `ZUV` (O). The start-up value collection holds "Date_du_jour" (when set) and "FSE_Type"
// (`Type` of "FSE", default "S").
//
// Working directories of "Répertoires", resolved in this order and logged to the load's window
// as "Répertoire <name> : <path>": Interface, Params, Tables, Simulateur, PS, OB, Types,
// Mises_a_jour, Pages (then `dir` of "Standard"), Certificats, Rapports, FSE, Lots, Fichiers,
// ARL, PJ; each kept (RepertoireCharge_Lire) under its key without a final "/". Defaults are the
// application folder + Params, Tables, Simu, PS, OB, Types, MAJ, Pages, Certificats, Rapports,
// FSE, Lots, B2, ARL; a lone "#" of FSE, Lots, Fichiers and ARL stands for that default + "/#".
// PS, OB and Types fall back on the interface directory when their folder does not exist.
#include <cstddef>
#include <cstdint>

struct ReglagesDemarrage {
  int32_t syntaxe_stricte = 1;
  int32_t config_distante = 0;
  int32_t timeout_config = 3600;
  int32_t ccam = 1;
  int32_t ccam_bis = 0;
  int32_t zuv = 1;
};
ReglagesDemarrage& Configuration_Reglages();

// Steps of the load, in their order.
void Configuration_LireReglages();
void Configuration_ResoudreRepertoires(int64_t fenetre);
// After the act-coding and tariff frameworks loaded: CCAM, CCAM_bis; ZUV.
void Configuration_LireReglagesCCAM();
void Configuration_LireReglageZUV();
// A value of the start-up collection ("Date_du_jour", "FSE_Type"); false when not set.
bool Configuration_LireValeurDemarrage(const char* nom, char* tampon, uint64_t taille);

// The tariff front's versions (group 3780 of ZUV_LireVersion: fields 1 name, 2 module, 3
// tables, 5 an extra value) written as `ZUV_<n>` of "Configuration" and shown as the result
// "Configuration ZUV". 1 when reported, 0 when the front is not loaded or failed.
int32_t RapportVersionsZUV(int64_t fenetre);
// The report from the front's answer zone (every occurrence of group 3780 that the zone holds
// whole); 1 when the result was set.
int32_t Configuration_RapportZUV(int64_t fenetre, const uint8_t* zone, uint64_t taille);
// Field 1 of group 3600 of VOD_LireVersion into the buffer (emptied first); 1 when the
// act-coding framework answered.
int32_t LireVersionsVOD(int64_t fenetre, char* tampon, std::size_t taille);

// The eOB mode (memory only) and the session of the keys EOB_date, EOB_date_validite and
// EOB_date_Timeout (minutes, default 30, at most 30) of "KORUM-Orbile".
void EOB_ArreterMode();
void EOB_DefinirMode(int32_t mode);
int32_t EOB_ModeActif();
int32_t EOB_ValiditeEnCours();
int32_t EOB_SessionValide();
// 0 when table "TableEOB" allows the electronic patient card for the regime (2 characters) and
// fund (3 characters), else 1.
int32_t EOB_ControlerTable(const char* regime, const char* caisse);
// The fund list of a "TableEOB" line holds the fund (codes separated by "+", "," or "-").
bool EOB_ListeContient(const char* liste, const char* caisse);

// With `Automatise_PCSC` (O): 1 when the CPS card is in the PS reader resource, or in the
// patient-card one (the two names of "KORUM-Orbile" are then swapped); else 0.
int32_t Pcsc_ControlerRessources();

// What the load and the shutdown ask of subsystems not built here; until their owners install
// them each fails visibly (named in the analysis trace).
struct ServicesDemarrage {
  // The electronic patient-card context request sent at shutdown (its answer freed).
  void (*contexte_ecarte)(int64_t fenetre) = nullptr;
};
ServicesDemarrage Configuration_DefinirServices(const ServicesDemarrage& services);
const ServicesDemarrage& Configuration_Services();

// Puts RapportVersionsZUV in place for the configuration display.
void ConfigurationDemarrage_Installer();
