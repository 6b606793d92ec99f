#pragma once
// The consult queries: one question about the referential at a reference date, answered in a new
// output zone. The handlers whose names begin with CCAM_ ask about one act, its activities and
// phases (consulter_actes.cpp); those beginning with TB about the tables that hang on no act
// (consulter_tables.cpp). Every handler runs the same steps under one status: read its fields
// (then nothing may be left), check the act at the reference date where its row says so, ask the
// referential, allot the output zone sized for what it writes, write the groups. The first
// failure is the answer, and no output zone reaches the caller with it.
//
// Answer groups: 3110 code, 3111 number, 3112 text, 3113 date, 3114 coefficient, 3115 years and
// days, 3116 boolean, 3117 amount, 3118 code and label, 3119 count and texts, 3123 tariff grid,
// 3130 the date of effect of the user modification in force for the value just before it.
#include <cstdint>

#include "fonctions.h"
#include "lecture_donnees.h"

namespace vod {
inline constexpr uint16_t VOD_ERR_DATE_REFERENCE = 0xD003;
inline constexpr uint16_t VOD_ERR_CAISSE_DOM = 0xD006;
inline constexpr uint16_t VOD_ERR_DONNEE = 0xDFFE;  // a value of the referential not of its form
// The menu path of an act climbs at most this many levels: a tree whose parent links never reach
// the root ends there.
inline constexpr unsigned PROFONDEUR_MENU_MAX = 64;

// Answer groups, code tables and allowances of the answer fields (bytes; also the widths of
// these codes in the referential), used to size the output zones.
inline constexpr unsigned short CONCEPT_19 = 19;
inline constexpr unsigned short CONCEPT_CATEGORIES_DENTAIRES = 4;
inline constexpr uint16_t G_BOOLEEN = 3116;
inline constexpr uint16_t G_CODE = 3110;
inline constexpr uint16_t G_CODE_LIBELLE = 3118;
inline constexpr uint16_t G_COEFFICIENT = 3114;
inline constexpr uint16_t G_DATE = 3113;
inline constexpr uint16_t G_DATE_MODIFICATION = 3130;
inline constexpr uint16_t G_GRILLE = 3123;
inline constexpr uint16_t G_MONTANT = 3117;
inline constexpr uint16_t G_NOMBRE = 3111;
inline constexpr uint16_t G_PERIODE = 3115;
inline constexpr uint16_t G_TEXTE = 3112;
inline constexpr uint16_t G_TEXTES = 3119;
inline constexpr unsigned long MENU_RACINE = 1;
inline constexpr uint64_t PLACE_ACTE = 13;
inline constexpr uint64_t PLACE_ANNEES_JOURS = 3;
inline constexpr uint64_t PLACE_COMPTE_MENU = 2;
inline constexpr uint64_t PLACE_COMPTE_MOTS_CLES = 5;
inline constexpr uint64_t PLACE_CONCEPT = 10;
inline constexpr uint64_t PLACE_DATE = 12;
inline constexpr uint64_t PLACE_DEUX = 2;  // medical category, nature, speciality, tooth, counts of phases and teeth
inline constexpr uint64_t PLACE_FORFAIT_CMU = 3;
inline constexpr uint64_t PLACE_GRILLE = 5;
inline constexpr uint64_t PLACE_NOMBRE_MODIFICATEURS = 5;
inline constexpr uint64_t PLACE_REGROUPEMENT = 3;
inline constexpr uint64_t PLACE_RMO = 5;
inline constexpr uint64_t PLACE_UN = 1;  // activity, act type, modifier, sex, admission, exoneration...
inline constexpr uint64_t PLACE_VALEUR = 7;  // amount, coefficient
inline constexpr unsigned short TABLE_ACTIVITES = 1;
inline constexpr unsigned short TABLE_ADMISSIONS = 5;
inline constexpr unsigned short TABLE_ASSOCIATIONS = 10;
inline constexpr unsigned short TABLE_CATEGORIES = 4;
inline constexpr unsigned short TABLE_EXONERATIONS = 6;
inline constexpr unsigned short TABLE_EXTENSIONS = 11;
inline constexpr unsigned short TABLE_FRAIS = 8;
inline constexpr unsigned short TABLE_MODIFICATEURS = 2;
inline constexpr unsigned short TABLE_NATURES = 7;
inline constexpr unsigned short TABLE_REGROUPEMENTS = 9;
inline constexpr unsigned short TABLE_TYPES_ACTE = 3;

// Overseas position of a practitioner's fund (971 1, 972 2, 973 3, 974 4): 0, or 0xD006.
uint16_t positionDOM(const Code& caisse, unsigned short& position);
// Exoneration-threshold position (971 and 972 2, 974 3, 973 4, any other 1).
unsigned short positionSeuil(const Code& caisse);
}  // namespace vod

class FonctionsConsulter : public Fonctions {
 public:
  using Gestionnaire = uint16_t (FonctionsConsulter::*)(ZoneVOD*& zoneSortie);

  FonctionsConsulter(const Date& dateReference, ZoneVOD* zone, const SuperGroupe& description,
                     LectureDonnees& lecteur);

  // The handler of an operation by its name; null when none.
  static Gestionnaire gestionnaire(const char* nom);

  // 0xD003 when the act is not valid at the reference date; nothing when `cr` is not 0.
  void controlerDateReference(uint16_t& cr, const Code& acte);

  uint16_t CCAM_1(ZoneVOD*& z);
  uint16_t CCAM_2(ZoneVOD*& z);
  uint16_t CCAM_3(ZoneVOD*& z);
  uint16_t CCAM_4a(ZoneVOD*& z);
  uint16_t CCAM_5(ZoneVOD*& z);
  uint16_t CCAM_6(ZoneVOD*& z);
  uint16_t CCAM_7(ZoneVOD*& z);
  uint16_t CCAM_8(ZoneVOD*& z);
  uint16_t CCAM_9(ZoneVOD*& z);
  uint16_t CCAM_9_1(ZoneVOD*& z);
  uint16_t CCAM_10(ZoneVOD*& z);
  uint16_t CCAM_11(ZoneVOD*& z);
  uint16_t CCAM_12(ZoneVOD*& z);
  uint16_t CCAM_13(ZoneVOD*& z);
  uint16_t CCAM_14(ZoneVOD*& z);
  uint16_t CCAM_15(ZoneVOD*& z);
  uint16_t CCAM_16a(ZoneVOD*& z);
  uint16_t CCAM_18(ZoneVOD*& z);
  uint16_t CCAM_19(ZoneVOD*& z);
  uint16_t CCAM_20(ZoneVOD*& z);
  uint16_t CCAM_22(ZoneVOD*& z);
  uint16_t CCAM_24(ZoneVOD*& z);
  uint16_t CCAM_25(ZoneVOD*& z);
  uint16_t CCAM_30_1(ZoneVOD*& z);
  uint16_t CCAM_32a(ZoneVOD*& z);
  uint16_t CCAM_37(ZoneVOD*& z);
  uint16_t CCAM_39(ZoneVOD*& z);
  uint16_t CCAM_40a(ZoneVOD*& z);
  uint16_t CCAM_41(ZoneVOD*& z);
  uint16_t CCAM_42(ZoneVOD*& z);
  uint16_t CCAM_43a(ZoneVOD*& z);
  uint16_t CCAM_44(ZoneVOD*& z);
  uint16_t CCAM_45(ZoneVOD*& z);
  uint16_t CCAM_46(ZoneVOD*& z);
  uint16_t CCAM_47a(ZoneVOD*& z);
  uint16_t CCAM_52a(ZoneVOD*& z);

  uint16_t TB02_1(ZoneVOD*& z);
  uint16_t TB02_2(ZoneVOD*& z);
  uint16_t TB06_1(ZoneVOD*& z);
  uint16_t TB06_2(ZoneVOD*& z);
  uint16_t TB07_1(ZoneVOD*& z);
  uint16_t TB08_1(ZoneVOD*& z);
  uint16_t TB09_1(ZoneVOD*& z);
  uint16_t TB10_1(ZoneVOD*& z);
  uint16_t TB10_2(ZoneVOD*& z);
  uint16_t TB11_1(ZoneVOD*& z);
  uint16_t TB11_2(ZoneVOD*& z);
  uint16_t TB11_3(ZoneVOD*& z);
  uint16_t TB12_1(ZoneVOD*& z);
  uint16_t TB12_2(ZoneVOD*& z);
  uint16_t TB13_1(ZoneVOD*& z);
  uint16_t TB15_1(ZoneVOD*& z);
  uint16_t TB15_2(ZoneVOD*& z);
  uint16_t TB19_1(ZoneVOD*& z);
  uint16_t TB20_1(ZoneVOD*& z);
  uint16_t TB21_1(ZoneVOD*& z);
  uint16_t TB22_3(ZoneVOD*& z);
  uint16_t TB23(ZoneVOD*& z);

 private:
  // The shared steps of the handlers.
  // The act code alone read, then the reference-date check on it.
  Code acteDate(uint16_t& cr);
  void finLecture(uint16_t& cr) { verifierFinDonnees(cr); }
  // The tariff grid of the two contexts in force at the reference date.
  void grille(uint16_t& cr, const Nombre& contextePS, const Nombre& contexteBS, Nombre& numero,
              Texte* libelle = nullptr, Texte* definition = nullptr);
  // One group holding one value of fixed allowance.
  void repondre(uint16_t& cr, ZoneVOD*& z, uint16_t groupe, const TypeSimple& valeur, uint64_t place);
  // The same followed by group 3130 when the date of effect is set.
  void repondreModifie(uint16_t& cr, ZoneVOD*& z, uint16_t groupe, const TypeSimple& valeur, uint64_t place,
                       const Date& effet);
  // One group 3110 per code.
  void repondreCodes(uint16_t& cr, ZoneVOD*& z, const ListeCodes& codes, uint64_t place);
  // Each code's label from code table `table`, then one group 3118 per code.
  void repondreCodesLibelles(uint16_t& cr, ZoneVOD*& z, const ListeCodes& codes, unsigned short table,
                             uint64_t place);
  // One code and its label from code table `table` in one group 3118 (+3130 when `effet` is set).
  void repondreCodeLibelle(uint16_t& cr, ZoneVOD*& z, const Code& code, unsigned short table, uint64_t place,
                           const Date* effet = nullptr);
  void repondrePeriode(uint16_t& cr, ZoneVOD*& z, const Periode& periode);

  Date dateReference_;
  LectureDonnees& lecteur_;
};
