#include "identifiant_patient.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bloc_beneficiaire.h"
#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "insc.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "zone_facture_format.h"

using namespace thelvane::cp1252;
using namespace bloc_beneficiaire;
namespace d = zone_facture::droits;

namespace {

// Widths the inputs are taken on.
constexpr std::size_t kLongueurPrenom = 63;
constexpr std::size_t kLongueurNumero = 13;

// What INSC_Calculer is given.
struct Entrees {
  std::string prenom;
  std::string naissance;  // AAMMJJ
  std::string numero;
};

std::string texte(const Champ& c, std::size_t largeur) {
  std::string_view t = c.texte();
  if (t.size() > largeur) t = t.substr(0, largeur);
  // A text handed on as a C string ends at its first NUL.
  return std::string(t.substr(0, t.find('\0')));
}

// The first name and the birth date of occurrence `rang` of group 104.
Entrees identite(const Bloc& b) {
  Entrees e;
  e.prenom = texte(b.champ(d::kBeneficiaire, 3), kLongueurPrenom);
  // The six characters from the third on of AAAAMMJJ: AAMMJJ.
  const std::string naissance = texte(b.champ(d::kBeneficiaire, 12), 8);
  if (naissance.size() > 2) e.naissance = naissance.substr(2, 6);
  return e;
}

// The insured person's registration number of group 101: occurrence `rang` when the zone holds a
// second 101 (one per beneficiary), else occurrence 1.
std::string numero_assure(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  const Bloc z = Zone(zone, utilise);
  const int32_t o = z.occurrence(d::kAssure, 2) ? rang : 1;
  return texte(z.occurrence(d::kAssure, o).champ(8), kLongueurNumero);
}

void vider(char* insc, std::size_t taille) {
  if (insc != nullptr && taille != 0) insc[0] = '\0';
}

// The INS-C into the caller's buffer (more than 20 bytes): 20 / 0.
int32_t calculer(const Entrees& e, char* insc, std::size_t taille) {
  vider(insc, taille);
  if (insc == nullptr || taille <= static_cast<std::size_t>(kTailleINSC)) return 0;
  char cle[kTailleCleINSC + 1];
  if (INSC_Calculer(e.prenom.c_str(), e.naissance.c_str(), e.numero.c_str(), insc, cle) != 1) {
    vider(insc, taille);
    return 0;
  }
  return kTailleINSC;
}

}  // namespace

int32_t IdentifiantPatientRang(int32_t rang, const uint8_t* zone, uint64_t utilise, char* insc,
                               std::size_t taille) {
  vider(insc, taille);
  if (zone == nullptr || utilise == 0) return 0;
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  Entrees e = identite(b);
  const Champ propre = b.champ(d::kBeneficiaire, 9);
  e.numero = propre.rempli() ? texte(propre, kLongueurNumero) : numero_assure(rang, zone, utilise);
  return calculer(e, insc, taille);
}

int32_t IdentifiantPatient(char* insc, std::size_t taille) {
  const auto rang = static_cast<int32_t>(
      GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, Chemin_ProfilPrincipal()));
  return IdentifiantPatientRang(rang, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise, insc,
                                taille);
}

int32_t Beneficiaire_EcrireINSC(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                int32_t indice, int32_t sans_accents, const char* fichier) {
  if (zone == nullptr || utilise == 0 || fichier == nullptr) return 0;
  const Bloc b = DuBeneficiaire(rang, zone, utilise);
  Entrees e = identite(b);
  const Champ propre = b.champ(d::kBeneficiaire, 9);
  if (propre.rempli()) {
    e.numero = texte(propre, kLongueurNumero);
  } else {
    // The insured's number identifies only the insured person (a qualité absent or not
    // numeric reads 0).
    if (LireNombre(b.champ(d::kBeneficiaire, 14)).value_or(0) != 0) return 0;
    e.numero = numero_assure(rang, zone, utilise);
  }
  if (e.numero.empty()) return 0;
  char insc[kTailleINSC + 1];
  char cle[kTailleCleINSC + 1];
  if (INSC_Calculer(e.prenom.c_str(), e.naissance.c_str(), e.numero.c_str(), insc, cle) != 1)
    return 0;
  std::string section = sans_accents ? "Beneficiaire" : "Bénéficiaire"_w1252.c_str();
  if (indice != 0) section += "_" + std::to_string(indice);
  WritePrivateProfileString(section.c_str(),
                            sans_accents ? "Numero_INSC" : "Numéro_INSC"_w1252.c_str(), insc,
                            fichier);
  WritePrivateProfileString(section.c_str(), sans_accents ? "Cle_INSC" : "Clé_INSC"_w1252.c_str(),
                            cle, fichier);
  return static_cast<int32_t>(std::strlen(insc));
}

int32_t IdentifiantPatientFlux(const char* fichier, char* insc, std::size_t taille) {
  vider(insc, taille);
  if (fichier == nullptr) return 0;
  Entrees e;
  char valeur[kLongueurPrenom + 1];
  Ini_LireBrouille("Beneficiaire", "Prenom", "", valeur, sizeof valeur, fichier);
  e.prenom = valeur;
  // "JJ/MM/AAAA" as AAAAMMJJ, of which the six characters from the third on: AAMMJJ.
  char date[16];
  Ini_LireBrouille("Beneficiaire", "Date_de_naissance", "", date, sizeof date, fichier);
  if (std::strlen(date) == 10 && date[2] == '/' && date[5] == '/')
    e.naissance = std::string(date + 8, 2) + std::string(date + 3, 2) + std::string(date, 2);
  char numero[kLongueurNumero + 1];
  Ini_LireBrouille("Beneficiaire", "Numero_individuel", "", numero, sizeof numero, fichier);
  if (numero[0] == '\0') Ini_LireBrouille("Assure", "Numero", "", numero, sizeof numero, fichier);
  e.numero = numero;
  return calculer(e, insc, taille);
}
