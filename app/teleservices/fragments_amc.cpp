#include "fragments_amc.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "bloc_beneficiaire.h"
#include "chemins.h"
#include "classes_actes_amc.h"
#include "commande.h"
#include "couverture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "profils.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace bloc_beneficiaire;
namespace zf = zone_facture;

namespace {

// A text field of the invoice is copied up to this many bytes.
constexpr std::size_t kLongueurTexte = 127;
// The fragments describe a patient's invoice (insurers, acts, amounts, care context).
constexpr mode_t kModeFragment = 0600;
constexpr char kFinLigne[] = "\r\n";

// Group 1870 inside an act's block: the act's own executing practitioner.
namespace executant {
constexpr int32_t kNumero = 2, kCle = 3, kSpecialite = 4, kZone = 5;
}
// Group 1180: care-pathway and treating-physician indicators.
constexpr int32_t kParcoursSoins = 1, kMedecinTraitant = 2;
// Group 1310: basic-scheme organism.
constexpr int32_t kRegime = 1, kCaisse = 2, kCentre = 3;
// Group 1321 field 2: complementary organism number.
constexpr int32_t kNumeroAMC = 2;
// Group 1910: invoice total, amount paid, amount deducted from the paid amount.
constexpr int32_t kTotal = 2, kPaye = 4, kDeduit = 6;

Bloc facture() { return Zone(ZoneFacture.donnees, ZoneFacture.utilise); }

// The value as a fragment carries it: cut to the text length, the four characters that would
// end an element or an attribute written as entities.
void ajouter_valeur(std::string& xml, std::string_view valeur) {
  for (const char c : valeur.substr(0, kLongueurTexte)) {
    switch (c) {
      case '&': xml += "&amp;"; break;
      case '<': xml += "&lt;"; break;
      case '>': xml += "&gt;"; break;
      case '"': xml += "&quot;"; break;
      default: xml += c;
    }
  }
}

// Hundredths as units with two decimals ("7.50").
std::string montant_centimes(int64_t centimes) {
  char t[32];
  ReelVersTexte(t, sizeof t, 2, static_cast<double>(centimes) / 100.0);
  return t;
}

int64_t nombre(const Champ& c) { return static_cast<int64_t>(LireNombre(c).value_or(0)); }

// A field of hundredths as an amount; empty when the field is missing or empty, 0.00 when it does
// not read as a number.
std::string montant(const Champ& c) { return c.rempli() ? montant_centimes(nombre(c)) : ""; }

// AAAAMMJJ… as AAAA-MM-JJ from the first eight characters.
std::string date_iso(const Champ& c) {
  if (!c.rempli()) return {};
  const std::string_view d = c.texte().substr(0, 8);
  std::string iso(d.substr(0, 4));
  iso += '-';
  iso += d.substr(std::min<std::size_t>(4, d.size()), 2);
  iso += '-';
  iso += d.substr(std::min<std::size_t>(6, d.size()), 2);
  return iso;
}

// "<nom>valeur</nom>" followed by `fin`.
void element(std::string& xml, std::string_view nom, std::string_view valeur,
             std::string_view fin = kFinLigne) {
  xml.append("<").append(nom).append(">");
  ajouter_valeur(xml, valeur);
  xml.append("</").append(nom).append(">").append(fin);
}

// ` nom="valeur"`.
void attribut(std::string& xml, std::string_view nom, std::string_view valeur) {
  xml.append(" ").append(nom).append("=\"");
  ajouter_valeur(xml, valeur);
  xml += '"';
}

// The file of the interface directory made anew with the whole text in one write. A failure is
// left in the trace window: the fragments' callers go on without them.
void ecrire_fragment(const char* nom, std::string_view xml) {
  namespace pf = thelvane::plateforme;
  const std::string chemin = Chemin_FichierInterfaceTexte(nom);
  if (pf::remplacer_fichier(chemin, xml, pf::mode_sous_masque(kModeFragment)) ==
      pf::EchecRemplacement::aucun)
    return;
  const std::string trace = "\nFichier " + std::string(nom) + " non écrit\n"_w1252.c_str();
  Fen_AjouterChaine(Fen_Trace(), trace.c_str());
}

// A coefficient in hundredths: "1" when missing or 100; else with 0, 1 or 2 decimals as the value
// needs them.
std::string coefficient(const Champ& c) {
  if (!c.rempli()) return "1";
  const int64_t v = nombre(c);
  if (v == 100) return "1";
  const int decimales = v % 100 == 0 ? 0 : v % 10 == 0 ? 1 : 2;
  char t[32];
  ReelVersTexte(t, sizeof t, decimales, static_cast<double>(v) / 100.0);
  return t;
}

// The insurance nature of the invoice, from which of its groups 1511, 1512, 1513, 1515 exists.
std::string_view nature_assurance(const Bloc& f) {
  if (f.contient_groupe(zf::kNatureMaladie)) return "10";
  if (f.contient_groupe(zf::kNatureMaternite)) return "30";
  if (f.contient_groupe(zf::kNatureAccidentTravail)) return "41";
  if (f.contient_groupe(zf::kNatureSoinsGratuits)) return "22";
  return "";
}

// The four context elements on one line, from the invoice zone.
std::string contexte_facture() {
  const Bloc f = facture();
  const Champ mt = f.champ(zf::kMedecinTraitant, kMedecinTraitant);
  const Champ parcours = f.champ(zf::kMedecinTraitant, kParcoursSoins);
  const auto tiers_payant = LireNombre(f.champ(zf::kDrapeaux, zf::champ::kDrapeauxTiersPayant));
  std::string xml;
  element(xml, "urn1:NatureAssurance", nature_assurance(f), "");
  element(xml, "urn1:IndicateurMt", mt.rempli() ? mt.texte().substr(0, 1) : "N", "");
  element(xml, "urn1:IndicateurParcoursSoins",
          !parcours.rempli() || parcours.premier() == 'S' ? "N" : "O", "");
  element(xml, "urn1:IndicateurTpRo", tiers_payant == 2u || tiers_payant == 3u ? "O" : "N", "");
  return xml;
}

bool facture_en_cours() { return ZoneFacture.donnees != nullptr && ZoneFacture.utilise != 0; }

// The executing practitioner of an act: the invoice's (1120 number and key), or the act's own
// group 1870 when its block has field 2 there (with its key, field 3).
void ajouter_executant(std::string& xml, const LigneActe& acte) {
  const Champ propre = acte.bloc.champ(zf::kExecutant, executant::kNumero);
  if (propre.rempli()) {
    ajouter_valeur(xml, propre.texte());
    ajouter_valeur(xml, acte.bloc.champ(zf::kExecutant, executant::kCle).texte());
    return;
  }
  const Bloc f = facture();
  ajouter_valeur(xml, f.champ(zf::kPraticien, zf::champ::kPraticienNumero).texte());
  ajouter_valeur(xml, f.champ(zf::kPraticien, zf::champ::kPraticienCle).texte());
}

void acte_clc(std::string& xml, const LigneActe& acte) {
  xml += "<urn1:ActeFacture>\r\n";
  element(xml, "urn1:Ligne", std::to_string(acte.ligne));
  element(xml, "urn1:CodeActe", acte.champ(zf::Role::code).texte());
  element(xml, "urn1:DateActe", date_iso(acte.champ(zf::Role::date)));
  element(xml, "urn1:NbActes", acte.champ(zf::Role::quantite).texte());
  element(xml, "urn1:CoeffActe", coefficient(acte.champ(zf::Role::coefficient)));
  const Champ unites = acte.champ(zf::Role::nombre);
  element(xml, "urn1:NbUnites", unites.rempli() ? unites.texte() : "1");
  // The detail groups' eleventh role (field 11, 6, 6) is the unit price.
  element(xml, "urn1:PrixUnitActe", montant(acte.champ(zf::Role::role11)));
  element(xml, "urn1:BrRo", montant(acte.champ(zf::Role::base)));
  element(xml, "urn1:TauxRo", montant(acte.champ(zf::Role::taux)));
  element(xml, "urn1:MrRo", montant(acte.champ(zf::Role::montant_amo)));
  element(xml, "urn1:MontantTotal", montant(acte.champ(zf::Role::honoraires)));
  if (const Champ nature = acte.champ(zf::Role::qualificatif); nature.rempli())
    element(xml, "urn1:NatureDep", nature.texte());
  xml += "<urn1:IdentExe>";
  ajouter_executant(xml, acte);
  xml += "</urn1:IdentExe>\r\n";
  if (acte.bloc.contient_groupe(zf::kExecutant)) {
    element(xml, "urn1:ZoneExe", acte.bloc.champ(zf::kExecutant, executant::kZone).texte());
    element(xml, "urn1:CodeSpe", acte.bloc.champ(zf::kExecutant, executant::kSpecialite).texte());
  }
  xml += "</urn1:ActeFacture>\r\n";
}

}  // namespace

int32_t EcrireOrgAMO() {
  const Bloc f = facture();
  std::string xml = "<OrganismeAMO";
  attribut(xml, "codeRegime", f.champ(zf::kCaisse, kRegime).texte());
  attribut(xml, "codeCaisse", f.champ(zf::kCaisse, kCaisse).texte());
  attribut(xml, "codeCentre", f.champ(zf::kCaisse, kCentre).texte());
  xml += "/>\r\n";
  ecrire_fragment("OrgAMO.xml", xml);
  return 0;
}

int32_t EcrireOrgAMC() {
  const int32_t rang = static_cast<int32_t>(
      GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, Chemin_ProfilPrincipal()));
  std::string xml;
  if (Beneficiaire_PeriodeAMC109Reference(rang, ZoneDroitsPatient.donnees,
                                          ZoneDroitsPatient.utilise, 0) != 0) {
    xml = "<OrganismeAMC";
    attribut(xml, "numeroAMC", facture().champ(zf::kComplementaireDRE, kNumeroAMC).texte());
    xml += "/>\r\n";
  }
  ecrire_fragment("OrgAMC.xml", xml);
  return 0;
}

int32_t EcrireResumeFacture() {
  const Bloc f = facture();
  std::string xml = "<Resume>\r\n";
  element(xml, "DateFacture",
          date_iso(f.champ(zf::kIdentification, zf::champ::kIdentificationDate)));
  element(xml, "NumeroFacture",
          f.champ(zf::kIdentification, zf::champ::kIdentificationNumero).texte());
  element(xml, "MontantTotalFacture", montant(f.champ(zf::kTotaux, kTotal)));
  const Champ paye = f.champ(zf::kTotaux, kPaye);
  const Champ deduit = f.champ(zf::kTotaux, kDeduit);
  element(xml, "MontantPaye",
          paye.rempli() ? montant_centimes(nombre(paye) - (deduit.rempli() ? nombre(deduit) : 0))
                        : "");
  xml += "<ListePrestation>\r\n";
  Facture_ParcourirActes(ZoneFacture.donnees, ZoneFacture.utilise, [&](const LigneActe& acte) {
    xml += "<Prestation>\r\n";
    element(xml, "DateExecution", date_iso(acte.champ(zf::Role::date)));
    element(xml, "CodeActe", acte.champ(zf::Role::code).texte());
    element(xml, "Montant", montant(acte.champ(zf::Role::honoraires)));
    xml += "</Prestation>\r\n";
    return true;
  });
  xml += "</ListePrestation>\r\n</Resume>";
  ecrire_fragment("Prestation.xml", xml);
  return 0;
}

int32_t EcrirePrestationCLC() {
  // "JJ/MM/AAAA" read into ten bytes that the conversion may read whole.
  char date[11] = {};
  const std::string lu =
      Ini_LireCle("Standard", "DateRefCLC", "", Chemin_ProfilPrincipal(), sizeof date);
  std::memcpy(date, lu.data(), std::min(lu.size(), sizeof date - 1));
  std::string xml = "<urn1:Prestation>\r\n";
  element(xml, "urn1:DateDebut", DateJJMMAAAAVersIso(date));
  xml += "<urn1:ListeActesFactures>\r\n";
  Facture_ParcourirActes(ZoneFacture.donnees, ZoneFacture.utilise, [&](const LigneActe& acte) {
    acte_clc(xml, acte);
    return true;
  });
  xml += "</urn1:ListeActesFactures>\r\n</urn1:Prestation>";
  ecrire_fragment("Prestation.xml", xml);
  return 0;
}

int32_t EcrireContexteIDB() {
  ecrire_fragment("Contexte.xml",
                  facture_en_cours()
                      ? contexte_facture()
                      : "<urn1:NatureAssurance>10</urn1:NatureAssurance>"
                        "<urn1:IndicateurMt>O</urn1:IndicateurMt>"
                        "<urn1:IndicateurParcoursSoins>O</urn1:IndicateurParcoursSoins>"
                        "<urn1:IndicateurTpRo>O</urn1:IndicateurTpRo>");
  return 0;
}

int32_t EcrireContexteCLC() {
  ecrire_fragment("Contexte.xml", facture_en_cours() ? contexte_facture() : std::string());
  return 0;
}
