/*
 * Checks that the complementary insurer's rights are open for the invoice held in ZoneFacture and
 * answers whether it may go on. KOB_Actes_OB_AMC empties the shared start and end texts, then
 * takes one of two paths: a single check at the reference date, or a walk over the act index when
 * there is none. The checks made by Beneficiaire_DroitsAMC supply the start and end texts that the
 * traces and messages use, so these must be read after it. Only the walk can end in
 * fractionner_formule, which changes the profile and the invoice zone.
 */
#include "amc_actes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "chemins.h"
#include "couverture.h"
#include "cp1252.h"
#include "date_carte.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "services_installables.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kChampForcageAMO = 1, kChampForcageAMC = 2;
constexpr int32_t kChampForcageUtilisateur = 9;  // of group 1100
constexpr uint32_t kTailleFormule = 2048;

const char* profil() { return Chemin_ProfilPrincipal(); }

template <typename T>
std::string w(const T& texte) {
  return texte.c_str();
}

int32_t clc_repli() {
  Service_NonDisponible("ServicesAMC.ServiceAMC_EstCLC");
  return 0;
}

// The static inside the function is built on the first call, so the service can be installed from
// another source file's start-up code without depending on the order in which globals are built.
auto& service_clc() {
  static thelvane::runtime::ServiceInstallable<ActesAMC_FonctionCLC> s{
      "ServicesAMC", "ServiceAMC_EstCLC", clc_repli};
  return s;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrit = (service_clc(), true);

// The view points into the invoice zone itself: copy it before anything replaces a field there.
// Absent and empty fields both give an empty view, and `present` is what tells them apart.
std::string_view champ(int32_t g, int32_t o, int32_t n, bool* present = nullptr) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  const bool p = ZoneFacture.donnees != nullptr &&
                 KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0;
  if (present != nullptr) *present = p;
  if (!p) return {};
  return {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
}

bool commence_par(std::string_view texte, std::string_view lettres) {
  return !texte.empty() && lettres.find(texte[0]) != std::string_view::npos;
}

// A forcing that lets the invoice go whatever the rights.
bool forcage_arretant() {
  return commence_par(champ(kForcage, 1, kChampForcageAMO), "DNOGI") ||
         commence_par(champ(kDrapeaux, 1, kChampForcageUtilisateur), "D") ||
         commence_par(champ(kForcage, 1, kChampForcageAMC), "D");
}

void tracer(int64_t fenetre, std::string_view texte) {
  Fen_AjouterTexte(fenetre, texte.data(), static_cast<int64_t>(texte.size()));
}

void tracer_forcages(int64_t fenetre) {
  struct Ligne {
    int32_t groupe, champ;
    const char* libelle;
  };
  const Ligne lignes[] = {{kForcage, kChampForcageAMO, "Forcage_AMO_facture : "},
                          {kForcage, kChampForcageAMC, "Forcage_AMC_facture : "},
                          {kDrapeaux, kChampForcageUtilisateur, "Forcage_AMC_utilisateur : "}};
  for (const Ligne& l : lignes) {
    bool present = false;
    const std::string_view valeur = champ(l.groupe, 1, l.champ, &present);
    if (present) tracer(fenetre, std::string(l.libelle) + std::string(valeur) + "\n");
  }
}

std::string debut() { return Beneficiaire_DateDebutAMC(); }
std::string fin() { return Beneficiaire_DateFinAMC(); }

// The reference date of [Bénéficiaire] `Date_ref` as AAAAMMJJ; 0 when missing or invalid.
uint32_t date_reference() {
  const std::string lu = Ini_LireCle("Bénéficiaire"_w1252.c_str(), "Date_ref", "", profil(), 9);
  // Both slashes must be in place before the conversion, which turns "15/06/26" into 20260615. Any
  // other shape answers 0 and so sends the invoice to the act-by-act check.
  if (lu.size() != 8 || lu[2] != '/' || lu[5] != '/') return 0;
  char aaaammjj[9] = {};
  DateJJMMAAVersAAAAMMJJ(lu.c_str(), aaaammjj);
  return DateCarte(std::string_view(aaaammjj, 8));
}

// Act i of the index (group 1600 occurrence i): its detail group and occurrence.
struct Acte {
  int32_t groupe = 0;
  int32_t occurrence = 0;
  int64_t numero = 0;  // 1600/3 read as a number
};

// Answers false at the first index occurrence without field kActeNumero, which is what ends the
// loops that count i up from 1.
bool acte(int32_t i, Acte* a) {
  bool present = false;
  champ(kActe, i, champ::kActeNumero, &present);
  if (!present) return false;
  int64_t g = 0, o = 0;
  KOB_Get_field_int(kActe, i, champ::kActeDetail, ZoneFacture.donnees, ZoneFacture.utilise, &g);
  KOB_Get_field_int(kActe, i, champ::kActeOccurrence, ZoneFacture.donnees, ZoneFacture.utilise, &o);
  a->groupe = static_cast<int32_t>(g);
  a->occurrence = static_cast<int32_t>(o);
  a->numero = o;
  return true;
}

// The act's date field on its first eight characters.
std::string date_texte(const Acte& a) {
  const int32_t n = RoleDetail(a.groupe, Role::date);
  if (n == 0) return {};
  return std::string(champ(a.groupe, a.occurrence, n).substr(0, 8));
}

void montrer(int64_t fenetre, const std::string& message) {
  KOB_Err_Message(fenetre, message.c_str(),
                  "Erreur de tarification - tiers payant complémentaire impossible"_w1252.c_str(),
                  kDrapeauErreur);
}

bool indicateur_112_6(int32_t rang, const uint8_t* droits, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  // The length is tested before d[0] because the field can exist and be empty.
  return Beneficiaire_LireChamp112(rang, droits, utilise, 1, &d, &l) != 0 && l > 0 && d[0] == '6';
}

// The formula of the whole invoice split per act: each act inside the rights gets it, each act
// outside is billed 0 to the AMC.
void fractionner_formule(int32_t rang, const uint8_t* droits, uint64_t utilise) {
  // Formule_0 is read before its key is deleted, and the copy then serves each act inside the
  // rights. With no formula no key is written, yet acts outside the rights are still set to 0.
  const std::string formule = Ini_LireCle("AMC", "Formule_0", "", profil(), kTailleFormule);
  if (!formule.empty()) WritePrivateProfileString("AMC", "Formule_0", nullptr, profil());
  Acte a;
  for (int32_t i = 1; acte(i, &a); ++i) {
    if (Beneficiaire_DroitsAMC(rang, droits, utilise, DateCarte(date_texte(a))) != 0) {
      if (!formule.empty())
        WritePrivateProfileString("AMC", ("Formule_" + std::to_string(i)).c_str(), formule.c_str(),
                                  profil());
    } else if (const int32_t n = RoleDetail(a.groupe, Role::montant_amc); n != 0) {
      const int64_t d = KOB_Replace_field(a.groupe, a.occurrence, n, ZoneFacture.donnees,
                                          ZoneFacture.capacite, ZoneFacture.utilise, "0", 1);
      // The replacement answers the change in length: "700" becoming "0" takes two bytes off.
      // utilise must follow at once, because the next act is looked up within that length.
      ZoneFacture.utilise = static_cast<uint64_t>(static_cast<int64_t>(ZoneFacture.utilise) + d);
    }
  }
}

int32_t a_la_reference(int64_t fenetre, int32_t rang, const uint8_t* droits, uint64_t utilise,
                       uint32_t reference) {
  if (Beneficiaire_DroitsAMC(rang, droits, utilise, reference) != 0) return 1;
  char date[16];
  std::snprintf(date, sizeof date, "%08u", reference);
  tracer(fenetre, w("\n\nKOB_Actes_OB_AMC : droits AMC fermés à la date de ref.:"_w1252) + date + "\n");
  tracer_forcages(fenetre);
  tracer(fenetre, w("Date début AMC :"_w1252) + debut() + " - date fin AMC :" + fin() + "\n");
  // The forcing is looked at after the tracing, so an invoice let through by one still leaves its
  // closed rights in the window.
  if (forcage_arretant()) return 1;
  char texte[512];
  std::snprintf(texte, sizeof texte, "Les droits AMC sont fermés avant le %s et après le %s"_w1252.c_str(),
                debut().c_str(), fin().c_str());
  montrer(fenetre, texte);
  return 0;
}

int32_t acte_par_acte(int64_t fenetre, int32_t rang, const uint8_t* droits, uint64_t utilise) {
  tracer(fenetre, w("\n\nKOB_Actes_OB_AMC : pas de référence\n"_w1252));
  tracer_forcages(fenetre);
  bool rupture = false;
  int64_t numero = 0;
  Acte a;
  for (int32_t i = 1; acte(i, &a); ++i) {
    const std::string date = date_texte(a);
    if (Beneficiaire_DroitsAMC(rang, droits, utilise, DateCarte(date)) != 0) {
      // An open act wipes the end text, so what remains after the loop comes from a closed act
      // later than the last open one. With act 1 closed and act 2 open it ends empty, and the
      // message then names no date.
      Beneficiaire_DateFinAMC()[0] = '\0';
      continue;
    }
    tracer(fenetre, w("\nDroits AMC fermés au : "_w1252) + date + w(" (date début AMC : "_w1252) +
                        debut() + " - date fin AMC : " + fin() + ")\n");
    // Only the first closed act sets the number; with acts 2 and 3 closed it stays 2.
    if (!rupture) numero = a.numero;
    rupture = true;
  }
  if (rupture && numero >= 1)
    tracer(fenetre, "Acte de rupture iGR0 :" + std::to_string(numero) + "  >  ");
  tracer(fenetre, w("Global : date début AMC : "_w1252) + debut() + " - date fin AMC : " + fin() + "\n");
  if (forcage_arretant()) return 1;
  if (!rupture) return 1;

  char texte[512];
  // A break at 2 or later has at least one act ahead of it, hence the advice to split the invoice
  // in two.
  if (numero >= 2) {
    std::snprintf(texte, sizeof texte,
                  "Les droits AMC sont fermés en cours de traitement au %s (à partir de l'acte %lld)\n"
                  "--> Fractionner éventuellement la FSE en deux parties, avec puis sans Tiers payant AMC."_w1252
                      .c_str(),
                  fin().c_str(), static_cast<long long>(numero));
  } else if (!fin().empty()) {
    std::snprintf(texte, sizeof texte, "Les droits AMC sont fermés en cours de traitement au %s"_w1252.c_str(),
                  fin().c_str());
  } else {
    std::snprintf(texte, sizeof texte, "%s", "Les droits AMC sont fermés en cours de traitement"_w1252.c_str());
  }
  montrer(fenetre, texte);

  // The message has already been shown here, even when the answer turns out to be 1. The service
  // is called only for an indicator 6, since || stops at the first true test.
  if (!indicateur_112_6(rang, droits, utilise) || service_clc().en_place()() != 0) return 0;
  fractionner_formule(rang, droits, utilise);
  return 1;
}

}  // namespace

int32_t KOB_Actes_OB_AMC(int64_t fenetre, const uint8_t* droits, uint64_t utilise) {
  // Done before the early return, so that an invoice without group 1321 does not keep the bounds
  // of the previous one.
  Beneficiaire_DateDebutAMC()[0] = '\0';
  Beneficiaire_DateFinAMC()[0] = '\0';
  if (ZoneFacture.donnees == nullptr ||
      KOB_Struct_exists(kComplementaireDRE, 1, ZoneFacture.donnees, ZoneFacture.utilise) == 0)
    return 1;
  const int32_t lu = static_cast<int32_t>(GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, profil()));
  const int32_t rang = lu < 1 ? 1 : lu;
  const uint32_t reference = date_reference();
  return reference != 0 ? a_la_reference(fenetre, rang, droits, utilise, reference)
                        : acte_par_acte(fenetre, rang, droits, utilise);
}

ActesAMC_FonctionCLC ActesAMC_InstallerServiceCLC(ActesAMC_FonctionCLC fonction) {
  return service_clc().installer(fonction);
}
