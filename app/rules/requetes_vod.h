#pragma once
// Requests to the act-coding framework (actrulesosx): every question the application puts to it
// takes one path. The function is looked up by name in the opened framework at the moment of the
// call; the framework allocates the input zone; request groups are written into it from offset 0
// in the request's order, each declared with its full field count and then filled (a field
// whose value is unknown travels empty); the call; a few answer fields copied out; both zones
// given back to the framework.
//
// Request groups (groups data zones, zone_groupes.h):
//   3100 code | 3101 code, activity | 3102 code, activity, phase | 3103 sector class, coverage
//   class | 3120 fund | 3121 one code character | 3122 one association digit | 3200 speciality
//   (2 digits), act code | 3400 convention, fund | 3410 line, date, code, activity, phase |
//   3470 line, sector class, coverage class | 3500 fund | 3530 line, forcing code
// Answer groups read: 3000 count, codes | 3110 code | 3111 number | 3112 label | 3113 date |
//   3114 thousandths | 3116 'O'/'N' | 3117 cents or threshold | 3118 code, label (repeated) |
//   3119 lines | 3411 unit price (field 2) | 3520 diagnostics | 2000 applied forcings
//
// Zone ownership: the input zone is freed once the call has returned, whatever its status; an
// answer zone handed over by the framework is freed once, whatever its length (a zone of length
// 0 is still the framework's memory: keeping it would leak it at every call). Nothing of either
// zone is kept: every value is copied out first.
//
// Without the framework (not wanted, not opened, or lacking the function) no call is made and
// the request ends as a failed call, status kStatutVODAbsent and no answer.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "zone_groupes.h"

// The status of a request that could not reach the framework (no call made).
inline constexpr uint16_t kStatutVODAbsent = 0xFFFF;
// Statuses of the complete control that still hand over an answer (diagnostics of level 1, 2).
inline constexpr uint16_t kStatutVODDiagnostic1 = 0xD121, kStatutVODDiagnostic2 = 0xD122;
// Input zone sizes: lookups, rules and cancels; modifications; the complete control adds this
// to the invoice's length.
inline constexpr uint64_t kTailleRequeteVOD = 512, kTailleModificationVOD = 1024,
                          kMargeControleCompletVOD = 4096;

// One request group as written: its id and its field values in order (empty values stay empty
// fields).
struct GroupeVOD {
  int32_t id;
  std::initializer_list<std::string_view> champs;
};

// The input zone of one call, from the framework's allocator; freed by the destructor.
class RequeteVOD {
 public:
  explicit RequeteVOD(uint64_t taille = kTailleRequeteVOD);
  ~RequeteVOD();
  RequeteVOD(const RequeteVOD&) = delete;
  RequeteVOD& operator=(const RequeteVOD&) = delete;

  // False when the framework is absent or refused the allocation.
  bool allouee() const { return zone_ != nullptr; }
  // Appends a group with its fields; false (the zone as it was) when it does not fit.
  bool ajouter(const GroupeVOD& g);
  // Appends raw bytes (a copy of a zone); false when they do not fit.
  bool ajouter_octets(const uint8_t* octets, uint64_t n);
  // The zone being built, for editors that take (zone, capacity, used length).
  uint8_t* donnees() const { return zone_; }
  uint64_t capacite() const { return capacite_; }
  uint64_t longueur() const { return longueur_; }
  void ajuster(int64_t changement) { longueur_ += static_cast<uint64_t>(changement); }

 private:
  uint8_t* zone_ = nullptr;
  uint64_t capacite_ = 0;
  uint64_t longueur_ = 0;
};

// The answer of one call: status, and the answer zone when one was handed over (freed by the
// destructor).
class ReponseVOD {
 public:
  ReponseVOD() = default;
  ~ReponseVOD();
  ReponseVOD(const ReponseVOD&) = delete;
  ReponseVOD& operator=(const ReponseVOD&) = delete;

  uint16_t statut = kStatutVODAbsent;
  uint8_t* zone = nullptr;
  unsigned long longueur = 0;

  // Field n of occurrence o of group g, copied; nothing when absent or without an answer.
  std::optional<std::string> champ(int32_t g, int32_t o, int32_t n) const;
  // The same read as a decimal number.
  std::optional<int64_t> nombre(int32_t g, int32_t o, int32_t n) const;
  // The first character of field 1 of group g occurrence 1 (NUL when empty or absent).
  char caractere(int32_t g) const;
  // Releases the zone now (idempotent).
  void liberer();
};

// The calls. A null request sends an empty input (length 0).
uint16_t VOD_Consulter(const char* identifiant, const std::string& date, const RequeteVOD* requete,
                       ReponseVOD& reponse);
uint16_t VOD_Appliquer(const char* identifiant, const RequeteVOD& requete, ReponseVOD& reponse);
uint16_t VOD_Controler(const char* identifiant, const std::string& date, const RequeteVOD& requete,
                       char* resultat);
uint16_t VOD_Complet(const RequeteVOD& requete, ReponseVOD& reponse);
uint16_t VOD_ParFiltre(const char* filtre, ReponseVOD& reponse);
// The keyword search over the framework's index entries (`cadre` a bit mask, 0 all): group 3000
// in the answer.
uint16_t VOD_MotCle(const char* mot_cle, unsigned long cadre, ReponseVOD& reponse);
// A user modification of one type of data from `date_effet` (AAAAMMJJ), and its cancel: held by
// the framework until VOD_Sauvegarder writes them into its modification file with `commentaire`.
uint16_t VOD_Modifier(const char* identifiant, const char* date_effet, const RequeteVOD& requete);
uint16_t VOD_Annuler(const char* identifiant, const RequeteVOD& requete);
uint16_t VOD_Sauvegarder(const char* commentaire);

// One consultation at `date` with the given groups: the common case of the lookups. The status
// (kStatutVODAbsent when the input zone could not be had or the groups did not fit it).
uint16_t VOD_ConsulterGroupes(const char* identifiant, const std::string& date,
                              std::initializer_list<GroupeVOD> groupes, ReponseVOD& reponse);

// The practitioner's fund as sent: [PS] `Caisse` of the main profile as an integer; "000" below
// 1, else its decimal form with one '0' in front from 1 to 99 (5 -> "05", 75 -> "075", 751).
std::string CodeCaisseVOD();
// The working date AAAAMMJJ: today, or [Paramètres] `Date_du_jour` ("JJ/MM/AA", years below 50
// are 20xx) when set; read again at each query.
std::string DateTravailVOD();
// The sector class: Table41 of the practitioner card's speciality (field 14 of situation
// [PS] `Situation` of group 2, 0 when absent) and convention (first character of field 13, "1"
// when absent); speciality 1 and convention "1" without a card read.
int16_t ClasseSecteurVOD();
// The coverage class: Table42 of the invoice's flags (field 2 of group 1100, 0 without invoice).
int16_t ClasseCouvertureVOD();
// The coverage class the CCAM consultation and modification commands send: Table42 of the flags
// 0, whatever invoice is open (a tariff grid exists only for the classes Table42 gives).
int16_t ClasseCouvertureCommandesVOD();

// An act of a groups data zone: occurrence o of act group g (1610, 1620, 1630); its block runs
// from that group to the next group 1600 or the zone's end.
struct ActeVOD {
  int32_t groupe;
  int32_t occurrence;
  const uint8_t* zone;
  uint64_t utilise;

  // Offset and end of the act's block; false when the act group is absent.
  bool bloc(uint64_t* debut, uint64_t* fin) const;
  // Field n of the first group 2100 of the block; nothing when absent.
  std::optional<std::string> detail(int32_t n) const;
  bool a_un_detail() const;
  // The act's date (the field that holds the date in its act group), empty when absent.
  std::string date() const;
  // The act's code field (the field that holds the code in its act group), when present.
  std::optional<std::string> code() const;
  // The number of that field in the act group (0 when the group has none).
  int32_t champ_code() const;
};

// The local CCAMbis table that answers when the framework does not (another subsystem's): the
// act's acceptance, and the grouping code written into the act's code field (the change of the
// used length).
struct ServicesCCAMbis {
  int32_t (*ActeConnu)(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) = nullptr;
  int64_t (*Regroupement)(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite,
                          uint64_t utilise) = nullptr;
};
ServicesCCAMbis CCAMbis_DefinirServices(const ServicesCCAMbis& s);
const ServicesCCAMbis& CCAMbis_Services();
