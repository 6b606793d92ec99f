// libFuzzer harness of the complementary-insurer fragments over what they read from outside: the
// invoice zone (built from a host program's flux or a re-read invoice) and the rights zone of the
// card, both given by the input, and the commitment's start date of the main profile. The first
// byte n gives the length (n % 16) of the date text that follows; the rest is the zone.
//  - every writer answers 0 and leaves its file, and the act-class tests answer 0 or 1;
//  - each file's markup is the writers' own: every '<' opens or closes one of their elements
//    (balanced) or the organisms' empty elements with their attributes, every '>' and '"'
//    belongs to that markup, every '&' starts one of &amp; &lt; &gt; &quot;. Whatever bytes the
//    zone holds, no value can open, close or end an element or an attribute.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "classes_actes_amc.h"
#include "commande.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fragments_amc.h"
#include "profils.h"
#include "zone_groupes.h"

namespace fragments_amc_fuzz {

using banc_fuzz::exiger;
using thelvane::cp1252::operator""_w1252;

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The harness's own application folder (its interface directory), set again at each input: the
// tests that run it among others may have moved the folder in between.
void preparer(std::string_view date) {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const char* p = Chemin_ProfilPrincipal();
  WritePrivateProfileString("Standard", "DateRefCLC", std::string(date).c_str(), p);
  WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Date_référence"_w1252.c_str(), "15/06/24", p);
}

bool entite(std::string_view reste) {
  for (std::string_view e : {"&amp;", "&lt;", "&gt;", "&quot;"})
    if (reste.substr(0, e.size()) == e) return true;
  return false;
}

// The characters of a value: none that markup uses, '&' only as an entity.
void verifier_valeur(std::string_view v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    exiger(v[i] != '<' && v[i] != '>' && v[i] != '"');
    if (v[i] == '&') exiger(entite(v.substr(i)));
  }
}

void verifier(const std::string& xml) {
  static const std::set<std::string_view> elements = {
      "Resume", "DateFacture", "NumeroFacture", "MontantTotalFacture", "MontantPaye",
      "ListePrestation", "Prestation", "DateExecution", "CodeActe", "Montant",
      "urn1:Prestation", "urn1:DateDebut", "urn1:ListeActesFactures", "urn1:ActeFacture",
      "urn1:Ligne", "urn1:CodeActe", "urn1:DateActe", "urn1:NbActes", "urn1:CoeffActe",
      "urn1:NbUnites", "urn1:PrixUnitActe", "urn1:BrRo", "urn1:TauxRo", "urn1:MrRo",
      "urn1:MontantTotal", "urn1:NatureDep", "urn1:IdentExe", "urn1:ZoneExe", "urn1:CodeSpe",
      "urn1:NatureAssurance", "urn1:IndicateurMt", "urn1:IndicateurParcoursSoins",
      "urn1:IndicateurTpRo"};
  static const std::set<std::string_view> vides = {"OrganismeAMO", "OrganismeAMC"};
  static const std::set<std::string_view> attributs = {"codeRegime", "codeCaisse", "codeCentre",
                                                        "numeroAMC"};
  const std::string_view x(xml);
  std::vector<std::string_view> ouverts;
  std::size_t p = 0;
  while (p < x.size()) {
    const std::size_t balise = x.find('<', p);
    verifier_valeur(x.substr(p, balise == std::string_view::npos ? x.npos : balise - p));
    if (balise == std::string_view::npos) break;
    p = balise + 1;
    const bool fermante = p < x.size() && x[p] == '/';
    if (fermante) ++p;
    const std::size_t fin_nom = x.find_first_of(" />", p);
    exiger(fin_nom != std::string_view::npos);
    const std::string_view nom = x.substr(p, fin_nom - p);
    p = fin_nom;
    if (vides.count(nom) != 0) {
      exiger(!fermante);
      while (x[p] == ' ') {
        const std::size_t egal = x.find("=\"", p);
        exiger(egal != std::string_view::npos && attributs.count(x.substr(p + 1, egal - p - 1)));
        const std::size_t guillemet = x.find('"', egal + 2);
        exiger(guillemet != std::string_view::npos);
        verifier_valeur(x.substr(egal + 2, guillemet - egal - 2));
        p = guillemet + 1;
        exiger(p < x.size());
      }
      exiger(x.substr(p, 2) == "/>");
      p += 2;
      continue;
    }
    exiger(elements.count(nom) != 0 && x[p] == '>');
    ++p;
    if (fermante) {
      exiger(!ouverts.empty() && ouverts.back() == nom);
      ouverts.pop_back();
    } else {
      ouverts.push_back(nom);
    }
  }
  exiger(ouverts.empty());
}

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  const size_t longueur_date = std::min<size_t>(octets[0] % 16, taille - 1);
  std::string date(reinterpret_cast<const char*>(octets + 1), longueur_date);
  date = date.substr(0, date.find_first_of(std::string_view("\0\r\n", 3)));
  preparer(date);
  std::vector<uint8_t> zone(octets + 1 + longueur_date, octets + taille);
  ZoneFacture = {zone.data(), zone.size(), zone.size(), 0};
  ZoneDroitsPatient = {zone.data(), zone.size(), zone.size(), 0};
  const struct {
    int32_t (*ecrire)();
    const char* fichier;
  } ecrivains[] = {{EcrireOrgAMO, "OrgAMO.xml"},          {EcrireOrgAMC, "OrgAMC.xml"},
                   {EcrireResumeFacture, "Prestation.xml"}, {EcrirePrestationCLC, "Prestation.xml"},
                   {EcrireContexteIDB, "Contexte.xml"},     {EcrireContexteCLC, "Contexte.xml"}};
  for (const auto& e : ecrivains) {
    exiger(e.ecrire() == 0);
    verifier(lire(Chemin_FichierInterfaceTexte(e.fichier)));
  }
  for (int32_t (*contient)(const uint8_t*, uint64_t) :
       {Facture_ContientActpresc, Facture_ContientActprete, Facture_ContientActpreco}) {
    const int32_t r = contient(zone.data(), zone.size());
    exiger(r == 0 || r == 1);
  }
  ZoneFacture = {};
  ZoneDroitsPatient = {};
}

}  // namespace fragments_amc_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  fragments_amc_fuzz::exercer(data, size);
  return 0;
}
#endif
