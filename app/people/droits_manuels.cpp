#include "droits_manuels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "beneficiaires.h"
#include "chemins.h"
#include "commande.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "profils.h"
#include "services_installables.h"
#include "tables_tab.h"
#include "zone_groupes.h"

namespace {

constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kGroupeCouverture = 106;
constexpr int32_t kGroupeMarques = 113;
constexpr int32_t kChampService = 15;
constexpr int32_t kChampDebutService = 16;
constexpr int32_t kChampFinService = 17;
// A group 113 of three empty fields with one marker: head (id, one-byte length) and 3 + 1 bytes.
constexpr uint64_t kPlaceMarques = 3 + 3 + 1;
// One field's growth at most: a new value and a longer coded length.
constexpr uint64_t kPlaceCode = 4;

// Beneficiary n's block [debut, fin) of the zone; debut == fin without a block.
struct Bloc {
  uint64_t debut = 0;
  uint64_t fin = 0;
};
Bloc bloc(int32_t n, const uint8_t* zone, uint64_t utilise) {
  if (KOB_Struct_exists(kGroupeBeneficiaire, n, zone, utilise) == 0) return {utilise, utilise};
  return {KOB_Find_struct(kGroupeBeneficiaire, n, zone, utilise),
          KOB_Find_struct(kGroupeBeneficiaire, n + 1, zone, utilise)};
}

struct Edition {
  int32_t rang;
  uint8_t* zone;
  uint64_t capacite;
  uint64_t utilise;

  Bloc b() const { return bloc(rang, zone, utilise); }
  bool champ(int32_t g, int32_t o, int32_t n, std::string_view* t) const {
    const Bloc x = b();
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (x.debut == x.fin ||
        KOB_Find_field(g, o, n, zone + x.debut, x.fin - x.debut, &d, &l) == 0)
      return false;
    *t = {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
    return true;
  }
  bool existe(int32_t g) const {
    const Bloc x = b();
    return x.debut != x.fin && KOB_Struct_exists(g, 1, zone + x.debut, x.fin - x.debut) != 0;
  }
  void remplacer(int32_t g, int32_t o, int32_t n, std::string_view valeur) {
    const Bloc x = b();
    const int64_t e = KOB_Replace_field(g, o, n, zone + x.debut, capacite - x.debut,
                                        utilise - x.debut, valeur.data(), valeur.size());
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
  }
  // The block's group 113, inserted at the block's end when missing; false when it was there.
  bool inserer_marques() {
    if (existe(kGroupeMarques)) return false;
    const int64_t e =
        KOB_Insert_struct_at(b().fin, zone, capacite, utilise, kGroupeMarques, 3);
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
    return e != 0;
  }
  bool place(uint64_t octets) const { return utilise <= capacite && octets <= capacite - utilise; }
};

bool code_ald(std::string_view c) {
  if (c.empty() || c.size() > 9) return false;
  for (char x : c)
    if (x < '0' || x > '9') return false;
  const long v = std::strtol(std::string(c).c_str(), nullptr, 10);
  return v >= 1 && v <= 3;
}

uint32_t nombre(std::string_view t) {
  if (t.empty() || t.size() > 9) return 0;
  uint32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

// "JJ/MM/AA" or "JJ/MM/AAAA" as AAAAMMJJ0000 (years of two digits pivot at 1950).
std::string date_douze(const char* texte) {
  char sortie[32] = {};
  DateVersAAAAMMJJHHMM(texte, sortie);
  return sortie;
}

}  // namespace

int32_t Beneficiaire_ForcerALD(int32_t rang, uint8_t* zone, uint64_t capacite, uint64_t* utilise) {
  if (zone == nullptr || utilise == nullptr) return 0;
  Edition e{rang, zone, capacite, *utilise};
  int32_t periodes = 0;
  for (std::string_view c; e.champ(kGroupeCouverture, periodes + 1, 3, &c);) ++periodes;
  if (!e.place(kPlaceCode * static_cast<uint64_t>(periodes) + kPlaceMarques)) return 0;
  bool change = false;
  for (int32_t v = 1; v <= periodes; ++v) {
    std::string_view c;
    e.champ(kGroupeCouverture, v, 3, &c);
    if (code_ald(c)) continue;
    e.remplacer(kGroupeCouverture, v, 3, "1");
    change = true;
  }
  if (change && e.inserer_marques()) e.remplacer(kGroupeMarques, 1, 1, "A");
  *utilise = e.utilise;
  return 1;
}

int32_t Beneficiaire_DefinirServiceAMO(int32_t rang, int32_t code, const char* debut,
                                       const char* fin, uint8_t* zone, uint64_t capacite,
                                       uint64_t* utilise) {
  if (zone == nullptr || utilise == nullptr) return 0;
  Edition e{rang, zone, capacite, *utilise};
  std::string_view actuel;
  if (static_cast<int64_t>(e.champ(kGroupeBeneficiaire, 1, kChampService, &actuel) ? nombre(actuel) : 0) == code)
    return 1;
  const std::string valeur = std::to_string(code);
  const std::string d = debut != nullptr && debut[0] != '\0' ? date_douze(debut) : "";
  const std::string f = fin != nullptr && fin[0] != '\0' ? date_douze(fin) : "";
  if (!e.place(3 * kPlaceCode + valeur.size() + d.size() + f.size() + kPlaceMarques)) return 0;
  e.remplacer(kGroupeBeneficiaire, 1, kChampService, valeur);
  if (!d.empty()) e.remplacer(kGroupeBeneficiaire, 1, kChampDebutService, d);
  if (!f.empty()) e.remplacer(kGroupeBeneficiaire, 1, kChampFinService, f);
  e.inserer_marques();
  e.remplacer(kGroupeMarques, 1, 3, "S");
  *utilise = e.utilise;
  return 1;
}

int32_t Beneficiaire_FermerSituationMaternite(int32_t rang, const char* fin, uint8_t* zone,
                                              uint64_t capacite, uint64_t* utilise) {
  if (zone == nullptr || utilise == nullptr || fin == nullptr) return 0;
  const std::string douze = date_douze(fin);
  const uint32_t d = nombre(std::string_view(douze).substr(0, 8));
  if (d == 0 || DateNumeriqueValide(d) == 0) return 0;
  Edition e{rang, zone, capacite, *utilise};
  int32_t periodes = 0;
  for (std::string_view c; e.champ(kGroupeCouverture, periodes + 1, 4, &c);) ++periodes;
  if (!e.place(2 * kPlaceCode * static_cast<uint64_t>(periodes) + 12 * 2 * periodes + kPlaceMarques))
    return 0;
  char lendemain[16];
  std::snprintf(lendemain, sizeof lendemain, "%08llu",
                static_cast<unsigned long long>(DateAjouterJours(d, 1)));
  bool change = false;
  for (int32_t v = 1; v <= periodes; ++v) {
    std::string_view situation;
    e.champ(kGroupeCouverture, v, 4, &situation);
    if (nombre(situation) % 1000 != 103) continue;
    std::string_view fin_periode;
    if (e.champ(kGroupeCouverture, v, 2, &fin_periode) &&
        nombre(fin_periode.substr(0, 8)) < d) {
      *utilise = e.utilise;  // the periods changed before this one stay as they are
      return 0;
    }
    e.remplacer(kGroupeCouverture, v, 2, douze);
    std::string_view suivant;
    if (e.champ(kGroupeCouverture, v + 1, 1, &suivant)) e.remplacer(kGroupeCouverture, v + 1, 1, lendemain);
    change = true;
  }
  if (change && e.inserer_marques()) e.remplacer(kGroupeMarques, 1, 2, "M");
  *utilise = e.utilise;
  return 1;
}

namespace {

constexpr int32_t kIdService = 500;
constexpr int32_t kCodesService[] = {1, 2, 3, 10, 11, 12, 13, 14};

std::string& choix_service() {
  static std::string s;
  return s;
}

int32_t garder_service(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                       int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                       int32_t, int64_t*, int32_t) {
  choix_service().clear();
  if (t_declare != 0 && t_nombre > 0 && t_valeurs != nullptr && t_valeurs[0] != nullptr)
    choix_service() = t_valeurs[0];
  return 1;
}

}  // namespace

int32_t Beneficiaire_ServiceAMOReference(int32_t rang, const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr) return 0;
  Edition e{rang, const_cast<uint8_t*>(zone), utilise, utilise};
  std::string_view code, debut, fin;
  if (!e.champ(kGroupeBeneficiaire, 1, kChampService, &code)) return 0;
  e.champ(kGroupeBeneficiaire, 1, kChampDebutService, &debut);
  e.champ(kGroupeBeneficiaire, 1, kChampFinService, &fin);
  const uint32_t d = DateReference();
  const uint32_t a = nombre(debut.substr(0, 8));
  const uint32_t b = nombre(fin.substr(0, 8));
  if (d == 0 || (a != 0 && a > d) || (b != 0 && b < d)) return 0;
  return static_cast<int32_t>(nombre(code));
}

int32_t ServiceAMO_Dialogue(int64_t fenetre, uint8_t* zone, uint64_t capacite, uint64_t* utilise) {
  const auto rang = static_cast<int32_t>(GetPrivateProfileInt(
      "B\xE9n\xE9" "ficiaire", "Rang", 1, Chemin_ProfilPrincipal()));
  const int32_t actuel = Beneficiaire_ServiceAMOReference(rang, zone, *utilise);
  std::string liste;
  for (int32_t code : kCodesService) {
    char libelle[256] = {};
    if (Table_LireCode(code, 1, "Codserv", libelle, sizeof libelle) == 0 || libelle[0] == '\0')
      std::snprintf(libelle, sizeof libelle, " ");
    if (!liste.empty()) liste += '+';
    liste += libelle;
  }
  const std::string valeur = actuel == 0 ? "" : std::to_string(actuel);
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(240, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Code service AMO");
  Dlg_TextePosition(0, 10, 8, 60, 8);
  Dlg_Saisies(1, kIdService);
  Dlg_Saisie(0, valeur.c_str());
  Dlg_SaisieListe(0, liste.c_str());
  Dlg_SaisiePosition(0, 74, 6, 156, 56, 1);
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SurValidation(garder_service);
  choix_service() = valeur;
  if (Dlg_Executer("Donn\xE9" "es pour service AMO", fenetre) == 0) return 1;
  char cle[512] = {};
  int32_t code = 0;
  if (!choix_service().empty() &&
      Table_ChercherParColonne(choix_service().c_str(), 1, "Codserv", cle, sizeof cle) != 0)
    code = static_cast<int32_t>(nombre(cle));
  if (code == actuel) return 1;
  // The new code holds up to the working date.
  const uint32_t travail = DateTravail();
  char fin[16];
  std::snprintf(fin, sizeof fin, "%02u/%02u/%04u", travail % 100, (travail / 100) % 100,
                travail / 10000);
  Edition e{rang, zone, capacite, *utilise};
  if (!e.place(3 * kPlaceCode + 16 + kPlaceMarques)) return 1;
  e.remplacer(kGroupeBeneficiaire, 1, kChampService, std::to_string(code));
  e.remplacer(kGroupeBeneficiaire, 1, kChampFinService, date_douze(fin));
  e.inserer_marques();
  e.remplacer(kGroupeMarques, 1, 3, "S");
  *utilise = e.utilise;
  return 1;
}

void DroitsManuels_Installer() {
  Commande_DefinirGestionnaire(948, [](int64_t fenetre, CodeCommande) {
    if (ZoneCartePatient.utilise == 0 || ZoneDroitsPatient.utilise == 0) return;
    ServiceAMO_Dialogue(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.capacite,
                        &ZoneDroitsPatient.utilise);
    // The complementary-rights keys of Patient.par follow the edit: their writer is not built.
    Service_NonDisponible("Patients.MajDroitsAMCPatientPar");
  });
}
