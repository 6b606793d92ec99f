/*
 * Turns the [Prescription] keys of one profile file into prescriber groups appended to the invoice
 * zone, then checks the same values. The file is chosen once, and that path serves for reading the
 * keys and for deleting them. The groups are written first and validated afterwards on a dialog
 * model, so a refused check returns 0 with the groups in the zone and the keys still in the file.
 */
#include "prescripteur_facture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "prescription.h"
#include "profils.h"
#include "tables_tab.h"
#include "zone_facture.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kBitFluxActes = 0x10;
constexpr uint64_t kBitEgal = 0x40;
constexpr const char* kSection = "Prescription";

// The prescriber groups and where each value goes in them (0: not in this group).
struct GroupePrescripteur {
  // Field numbers count from 1; the prescriber's number and its key sit in fields 1 and 2 of each
  // group and are not listed. champs is the field count given when the group is appended.
  int32_t id, champs, specialite, date, rpps, cle_rpps, structure;
};
constexpr GroupePrescripteur kSalarie{1213, 8, 3, 4, 6, 7, 8};
constexpr GroupePrescripteur kBenevole{1214, 8, 3, 4, 6, 7, 8};
constexpr GroupePrescripteur kLiberal{1211, 7, 0, 3, 5, 6, 7};
constexpr int32_t kGroupeSpecialiteLiberal = 1210;
constexpr int32_t kGroupeOrigine = 1230;

// The refusal the prescription entry's validation stored: the model is cleared when it ends.
struct EtatPrescripteur {
  std::string refus;
};
EtatPrescripteur& etat() {
  static EtatPrescripteur e;
  return e;
}

std::string source() {
  if ((Mode_KOB & kBitFluxActes) != 0) {
    char c[2048];
    if (Chemin_Interface("Actes.par", c, sizeof c) != 0) return c;
    if (Chemin_Interface("OBActes.par", c, sizeof c) != 0) return c;
    // Neither acts file answered, so the mode itself is changed: later tests of these bits see a
    // command without an acts flux.
    Mode_KOB &= ~(kBitFluxActes | kBitEgal);
  }
  return Chemin_ProfilPrincipal();
}

// A key of [Prescription] cut to `longueur` characters: the accented spelling, then the plain one
// over it when present.
std::string lire(const std::string& s, const char* accentuee, const char* simple,
                 uint32_t longueur, const char* defaut = "") {
  const std::string v = Ini_LireCle(kSection, accentuee, defaut, s.c_str(), longueur + 1);
  if (simple == nullptr) return v;
  return Ini_LireCle(kSection, simple, v.c_str(), s.c_str(), longueur + 1);
}

std::string libelle_specialite(const char* code) {
  char t[256] = {};
  if (Table_Lire(code, std::strlen(code), 1, "Special", t, sizeof t) == 0) return {};
  return t;
}

// Wraps the shared check to copy its refusal message while the model still exists; once
// Dlg_Conclure has ended the model, the message can no longer be taken from it.
int32_t garder_refus(int64_t f, int32_t td, char** t, int32_t tn, int32_t bd, int32_t* b,
                     int32_t bn, int32_t id, int32_t* i, int32_t in, int32_t nd, double* n,
                     int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  const int32_t r = ControlerSaisiePrescription(f, td, t, tn, bd, b, bn, id, i, in, nd, n, nn, dd,
                                                d, dn);
  etat().refus = r == 0 && Dlg_LireMessageRefus() != nullptr ? Dlg_LireMessageRefus() : "";
  return r;
}

// The prescription entry's checks, on a model that is never shown.
int32_t valider(int64_t fenetre, int64_t date, const std::string (&textes)[7]) {
  const char* titre = "Champ de donnée prescription invalide"_w1252.c_str();
  Dlg_Effacer();
  Dlg_Dates(1, 900);
  Dlg_Date(0, date, 1);
  Dlg_DateControle(0, Dlg_ControleDateCalendrier);
  Dlg_Saisies(7, 500);
  // The texts must keep the control order the shared check works on. From index 3 on (RPPS, its
  // key, structure, condition) the entry is optional.
  for (int32_t k = 0; k < 7; ++k) {
    Dlg_Saisie(k, textes[k].c_str());
    if (k >= 3) Dlg_SaisieObligatoire(k, 0);
  }
  Prescription_DefinirConditions(0);
  Dlg_SurValidation(garder_refus);
  if (Dlg_ToutValide() == 0) {
    KOB_Err_Message(fenetre, "Erreur de saisie", titre, kDrapeauErreur);
    Dlg_Effacer();
    return 0;
  }
  // Cleared so that a message left by an earlier prescription cannot be shown for this one.
  etat().refus.clear();
  if (Dlg_Conclure(0) == 0) {
    if (!etat().refus.empty()) KOB_Err_Message(fenetre, etat().refus.c_str(), titre, kDrapeauErreur);
    return 0;
  }
  return 1;
}

// The occurrence of the last group `id` of the invoice zone (0 when none).
int32_t derniere_occurrence(int32_t id) {
  // Tries 1, 2, 3 and so on until one is missing, so occurrences must be numbered without gaps:
  // with 1 and 2 present it answers 2.
  int32_t o = 0;
  while (KOB_Struct_exists(id, o + 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0) ++o;
  return o;
}

// Appends group `id` and answers its occurrence; 0 when it does not fit.
int32_t ajouter(int32_t id, int32_t champs) {
  if (zone_facture::AjouterGroupe(ZoneFacture, id, champs) != zone_facture::kEcrit) return 0;
  return derniere_occurrence(id);
}

}  // namespace

int32_t Facture_AjouterPrescripteur(int64_t fenetre) {
  const std::string s = source();
  const std::string date = lire(s, "Date", nullptr, 10);
  if (date.empty()) return 1;

  const std::string numero = lire(s, "Numéro"_w1252.c_str(), "Numero", 8);
  const std::string cle = lire(s, "Clé"_w1252.c_str(), "Cle", 1);
  const std::string rpps = lire(s, "Numéro_RPPS"_w1252.c_str(), "Numero_RPPS", 10);
  const std::string cle_rpps = lire(s, "Clé_RPPS"_w1252.c_str(), "Cle_RPPS", 1);
  const std::string structure = lire(s, "Structure", nullptr, 14);
  const std::string condition = lire(s, "Condition_exercice", nullptr, 1, "L");
  const auto code_lu = static_cast<int32_t>(
      GetPrivateProfileInt(kSection, "Code_spécialité"_w1252.c_str(), 0, s.c_str()));
  const auto code = static_cast<int32_t>(
      GetPrivateProfileInt(kSection, "Code_specialite", code_lu, s.c_str()));
  const std::string origine = lire(s, "Origine", nullptr, 1);

  // A third character 0 outranks the condition: 12045678 with condition B goes to 1213, not 1214.
  // The length test guards the access for shorter numbers, and a condition other than S or B falls
  // to private practice.
  const GroupePrescripteur& g = condition == "S" || (numero.size() > 2 && numero[2] == '0')
                                    ? kSalarie
                                    : condition == "B" ? kBenevole : kLiberal;
  char specialite[16];
  // At least two digits, so 1 becomes 01; the same text is stored in the group and looked up in
  // the table.
  std::snprintf(specialite, sizeof specialite, "%02d", code);
  char jjmmaa[16] = {}, aaaammjj[16] = {};
  DateVersJJMMAA(date.c_str(), jjmmaa);
  DateVersAAAAMMJJHHMM(jjmmaa, aaaammjj);

  // Every write is checked: a prescriber that does not fit the invoice zone is not recorded.
  bool ecrit = true;
  // A failed write is remembered while the following ones still run, so the outcome is tested once
  // at the end.
  const auto champ = [&](int32_t id, int32_t o, int32_t n, const std::string& v) {
    if (zone_facture::EcrireTexte(ZoneFacture, id, o, n, v.c_str()) != zone_facture::kEcrit)
      ecrit = false;
  };
  const int32_t o = ajouter(g.id, g.champs);
  ecrit = o != 0;
  if (ecrit) {
    champ(g.id, o, 1, numero);
    champ(g.id, o, 2, cle);
    champ(g.id, o, g.date, aaaammjj);
    // The three fields are written together: an RPPS number without its key is left out unless a
    // structure is given.
    if ((!rpps.empty() && !cle_rpps.empty()) || !structure.empty()) {
      champ(g.id, o, g.rpps, rpps);
      champ(g.id, o, g.cle_rpps, cle_rpps);
      champ(g.id, o, g.structure, structure);
    }
    if (g.specialite != 0) {
      champ(g.id, o, g.specialite, specialite);
    } else {
      // The private practice layout has no speciality field, so the value needs a group of its
      // own, which may itself fail to fit.
      const int32_t os = ajouter(kGroupeSpecialiteLiberal, 1);
      if (os == 0) ecrit = false;
      else champ(kGroupeSpecialiteLiberal, os, 1, specialite);
    }
    if (!origine.empty()) {
      const int32_t oo = ajouter(kGroupeOrigine, 1);
      if (oo == 0) ecrit = false;
      else champ(kGroupeOrigine, oo, 1, origine);
    }
  }
  if (!ecrit) {
    KOB_Err_Message(fenetre, "Zone facture pleine : prescripteur non enregistré"_w1252.c_str(),
                    "Champ de donnée prescription invalide"_w1252.c_str(), kDrapeauErreur);
    return 0;
  }

  const std::string textes[7] = {numero, cle, libelle_specialite(specialite), rpps, cle_rpps,
                                 structure, condition};
  // Takes the first eight digits as a number, 202601150000 giving 20260115. A text that is too
  // short or holds a non-digit there ends as 0 in the model.
  int64_t date_validee = 0;
  if (std::strlen(aaaammjj) >= 8) {
    for (int k = 0; k < 8; ++k) {
      if (aaaammjj[k] < '0' || aaaammjj[k] > '9') {
        date_validee = -1;
        break;
      }
      date_validee = date_validee * 10 + (aaaammjj[k] - '0');
    }
  }
  if (valider(fenetre, date_validee < 0 ? 0 : date_validee, textes) == 0) return 0;

  // Both spellings must go, since a remaining one would be read again by the next call. A null
  // value deletes the key.
  for (const char* cle_lue :
       {"Numéro"_w1252.c_str(), "Numero", "Clé"_w1252.c_str(), "Cle",
        "Code_spécialité"_w1252.c_str(), "Code_specialite", "Numéro_RPPS"_w1252.c_str(),
        "Numero_RPPS", "Clé_RPPS"_w1252.c_str(), "Cle_RPPS", "Structure", "Condition_exercice",
        "Origine"})
    WritePrivateProfileString(kSection, cle_lue, nullptr, s.c_str());
  return 1;
}
