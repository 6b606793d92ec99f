#include "adresse_patient.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue.h"
#include "panneaux.h"
#include "profils.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kIdAdresse = 500;
constexpr uint32_t kTailleAdresse = 64;  // at most 63 characters as read
constexpr int32_t kGroupeIdentite = 5;
constexpr int32_t kChampAdresse = 25;  // the beneficiary panel's address

const char* section() { return "Bénéficiaire"_w1252.c_str(); }

std::string& saisie() {
  static std::string s;
  return s;
}

// Keeps the field's value when the dialog is confirmed (the model is cleared on return).
int32_t garder_saisie(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                      int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                      int32_t, int64_t*, int32_t) {
  saisie().clear();
  if (t_declare != 0 && t_nombre > 0 && t_valeurs != nullptr && t_valeurs[0] != nullptr)
    saisie() = t_valeurs[0];
  return 1;
}

std::string_view champ_carte(int32_t rang, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (ZoneCartePatient.donnees == nullptr ||
      KOB_Find_field(kGroupeIdentite, rang, n, ZoneCartePatient.donnees, ZoneCartePatient.utilise,
                     &d, &l) == 0)
    return {};
  return {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
}

template <std::size_t N>
std::string texte_panneau(const std::array<char, N>& champ) {
  return std::string(champ.data(), strnlen(champ.data(), N));
}

}  // namespace

int32_t Beneficiaire_DefinirAdresse(int64_t fenetre) {
  const char* profil = Chemin_ProfilPrincipal();
  const auto rang = static_cast<int32_t>(GetPrivateProfileInt(section(), "Rang", 1, profil));
  const std::string adresse_carte(champ_carte(rang, 4).substr(0, kTailleAdresse - 1));
  char adresse[kTailleAdresse] = {};
  GetPrivateProfileString(section(), "Adresse", adresse_carte.c_str(), adresse, sizeof adresse,
                          profil);
  // The current patient: the selected beneficiary of the card while it is read, else the
  // beneficiary the panels show (the invoice's patient once its formatting freed the card).
  std::string nom(champ_carte(rang, 1));
  std::string prenom(champ_carte(rang, 3));
  if (nom.empty()) {
    const PanneauxInformation p = Panneaux_Lire();
    nom = texte_panneau(p.benef_nom);
    prenom = texte_panneau(p.benef_prenom);
    // The panel follows the name with the birth name in brackets: the title names the patient
    // as the card does.
    if (const std::size_t naissance = nom.rfind(" ("); naissance != std::string::npos &&
                                                      !nom.empty() && nom.back() == ')')
      nom.resize(naissance);
  }
  const std::string titre = nom.empty() ? std::string("Définir une adresse patient"_w1252.c_str())
                                        : "Patient " + nom + " " + prenom;
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(280, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Adresse :");
  Dlg_TextePosition(0, 10, 8, 42, 8);
  Dlg_Saisies(1, kIdAdresse);
  Dlg_Saisie(0, adresse);
  Dlg_SaisiePosition(0, 60, 6, 210, 12, 1);
  // An empty address is an answer: it removes the key.
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SurValidation(garder_saisie);
  saisie() = adresse;
  if (Dlg_Executer(titre.c_str(), fenetre) == 0) return 0;
  WritePrivateProfileString(section(), "Adresse", saisie().empty() ? nullptr : saisie().c_str(),
                            profil);
  // The current patient's address (the beneficiary panel the receipt, the exam voucher and the
  // care sheet print) follows at once; an empty answer leaves the one it had.
  if (!saisie().empty()) AfficherChampPanneau(fenetre, kChampAdresse, saisie().c_str());
  return 1;
}

void AdressePatient_Installer() {
  Commande_DefinirGestionnaire(51, [](int64_t fenetre, CodeCommande) {
    Beneficiaire_DefinirAdresse(fenetre);
  });
}
