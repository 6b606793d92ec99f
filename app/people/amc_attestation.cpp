/*
 * Turns the text of a scanned attestation code into the [AMC] section of AMC.par. champs cuts and
 * trims the fields; DecoderAttestationAMC checks them, deletes the old file and writes the keys,
 * each value cut to its size. The order matters: a text that is not an AMC code leaves the file
 * alone, while an unreadable one leaves it deleted.
 */
#include "amc_attestation.h"

#include <string>
#include <vector>

#include "chemins.h"
#include "jour_de_travail.h"
#include "profils.h"

namespace {

constexpr char kSection[] = "AMC";
constexpr std::size_t kTailleOrganisme = 79;
constexpr std::size_t kTailleMutuelle = 10;
// The other fields go into the same 80-byte values the definition reads them into.
constexpr std::size_t kTailleChamp = 79;
// Above this length the member number is the insured's identifier.
constexpr std::size_t kTailleAdherent = 8;

std::string_view sans_blancs(std::string_view s) {
  const auto debut = s.find_first_not_of(" \t");
  if (debut == std::string_view::npos) return {};
  const auto fin = s.find_last_not_of(" \t");
  return s.substr(debut, fin - debut + 1);
}

std::vector<std::string_view> champs(std::string_view texte) {
  // The cut at the first '/' comes before the split: "AMC#1# 123 /x#y" gives "AMC", "1" and "123".
  // The list holds at least one entry, even for an empty text, so the caller can read c[0] without
  // a test.
  texte = texte.substr(0, texte.find('/'));
  std::vector<std::string_view> resultat;
  for (;;) {
    const auto diese = texte.find('#');
    resultat.push_back(sans_blancs(texte.substr(0, diese)));
    if (diese == std::string_view::npos) break;
    texte.remove_prefix(diese + 1);
  }
  return resultat;
}

// "AAAAMMJJ" as "JJ/MM/AA".
std::string date_courte(const std::string& jour) {
  if (jour.size() != 8) return {};
  return jour.substr(6, 2) + "/" + jour.substr(4, 2) + "/" + jour.substr(2, 2);
}

}  // namespace

int32_t DecoderAttestationAMC(std::string_view texte) {
  const std::vector<std::string_view> c = champs(texte);
  if (c[0] != "AMC") return kAttestationAMCPasAMC;

  char fichier[1024];
  Chemin_FichierInterface("AMC.par", fichier, sizeof fichier);
  Ini_Supprimer(fichier);
  if (c.size() < 2 || c[1] != "1") return kAttestationAMCIllisible;
  // Indexes 2 to 5 are the fields written below; checking them all before the first write means
  // that a refusal leaves no partial file.
  for (std::size_t i = 2; i < c.size() && i < 6; ++i)
    if (!Ini_TexteSurUneLigne(c[i])) return kAttestationAMCIllisible;

  auto ecrire = [&](const char* cle, std::string_view valeur, std::size_t taille) {
    const std::string v(valeur.substr(0, taille));
    WritePrivateProfileString(kSection, cle, v.c_str(), fichier);
  };
  if (c.size() > 2) {
    ecrire("Gestion", "S", 1);
    ecrire("Organisme", c[2], kTailleOrganisme);
    ecrire("Identifiant_AMC", c[2], kTailleOrganisme);
  }
  if (c.size() > 3 && !c[3].empty()) ecrire("Critere_secondaire", c[3], kTailleChamp);
  if (c.size() > 4 && !c[4].empty())
    ecrire(c[4].size() > kTailleAdherent ? "Idassure" : "Adherent", c[4], kTailleChamp);
  if (c.size() > 5 && c[5].size() >= 3) {
    const std::string_view type = c[5].substr(0, 2);
    ecrire("Type_convention", type, 2);
    // Gestion was written as "S" above, and this later write replaces it.
    if (type == "RO") {
      ecrire("Gestion", "U", 1);
      ecrire("Mutuelle", c[2], kTailleMutuelle);
    }
  }
  const std::string jour = date_courte(
      thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aujourdhui));
  ecrire("Date1", jour, jour.size());
  ecrire("Date2", jour, jour.size());
  Ini_ViderSiModifie(fichier, true);
  return kAttestationAMCDecodee;
}
