#include "rectification_dre.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "amc_determination.h"
#include "appels_kob.h"
#include "assistance_zuv.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_facture.h"
#include "compteurs.h"
#include "coquille.h"
#include "couverture.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "facture_courante.h"
#include "fichier_donnees.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "jour_de_travail.h"
#include "profils.h"
#include "services_pont.h"
#include "tarification_complementaire.h"
#include "verrous.h"
#include "vidage_blocs.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
namespace zf = zone_facture;

namespace {

constexpr int32_t kPanneauFacture = 70, kChampNumeroFacture = 73;
constexpr uint64_t kCapaciteZone = 65536;
constexpr int32_t kMarqueurActe = 2010;
constexpr int32_t kGroupesActes[] = {zf::kDetailActe, zf::kDetailActe1620, zf::kDetailIndemnites};
constexpr int32_t kDrapeauErreur = 8;
// Groups of the invoice before its closing.
constexpr int32_t kPrescription = 1210, kTranscodage = 1720, k1871 = 1871, kMedecinTraitant = 1180;
constexpr int32_t kPrescripteur1211 = 1211, kPrescripteur1213 = 1213, kPrescripteur1214 = 1214;

const char* profil() { return Chemin_ProfilPrincipal(); }
const char* titre_relecture() { return "Erreur relecture DRE"; }

int32_t refuser(int64_t fenetre, const std::string& texte, const char* titre) {
  KOB_Err_Message(fenetre, texte.c_str(), titre, kDrapeauErreur);
  return 1;
}

ZoneGroupes& z() { return ZoneFacture; }

std::optional<std::string> champ(int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, o, n, z().donnees, z().utilise, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}
std::optional<int64_t> nombre(int32_t g, int32_t o, int32_t n) {
  int64_t v = 0;
  if (KOB_Get_field_int(g, o, n, z().donnees, z().utilise, &v) == 0) return std::nullopt;
  return v;
}
void ecrire(int32_t g, int32_t o, int32_t n, const std::string& v) { zf::EcrireChamp(z(), g, o, n, v.data(), v.size()); }
void supprimer_tous(int32_t g) {
  while (KOB_Struct_exists(g, 1, z().donnees, z().utilise) != 0)
    z().utilise += static_cast<uint64_t>(KOB_Delete_struct(g, 1, z().donnees, z().utilise));
}

void liberer_zone_facture() {
  if (ZoneFacture.donnees != nullptr) Appel_KOB_LibererZoneMem(ZoneFacture.donnees);
  ZoneFacture = {};
}

// Step 7: the DRE part of the data file into the zone. 0, else the refusal's result.
int32_t relire_partie_dre(int64_t fenetre, const std::string& dossier, const std::string& id) {
  std::string contenu;
  if (!FichierDonnees_Charger(FichiersFacture_Chemin(dossier, id, "kob"), contenu))
    return refuser(fenetre, "Relecture Facture impossible, vérifiez et recommencez"_w1252.c_str(), titre_relecture());
  const auto* c = reinterpret_cast<const uint8_t*>(contenu.data());
  // The invoice's groups: those of the card-system block, else those the complementary
  // pricing kept (the block this workstation writes holds only B2 records).
  const EtendueBloc e = BlocDonnees_LocaliserFacture(c, contenu.size());
  if (e.longueur() == 0)
    return refuser(fenetre, "Relecture Facture impossible, vérifiez et recommencez"_w1252.c_str(), titre_relecture());
  // A part larger than the zone would be a truncated invoice: refused whole.
  if (e.longueur() > z().capacite)
    return refuser(fenetre, "La DRE sélectionnée est trop volumineuse pour être rectifiée"_w1252.c_str(),
                   titre_relecture());
  if (e.longueur() != 0) std::memcpy(z().donnees, c + e.debut, e.longueur());
  z().utilise = e.longueur();
  return 0;
}

// Step 9: the next invoice number, made the current invoice. 0, else the refusal's result.
int32_t numeroter(int64_t fenetre) {
  char numero[16] = {};
  if (Compteur_FSE_Lire(numero, profil()) == 0)
    return refuser(fenetre, "Erreur système sur le compteur de FSE"_w1252.c_str(), titre_relecture());
  Compteur_FSE_LireBornes(numero, profil());
  Compteur_FSE_EcrireControle(numero);
  ecrire(zf::kIdentification, 1, zf::champ::kIdentificationNumero, numero);
  IdFactureCourante_Definir(numero);
  const std::string parametres = "Paramètres"_w1252.c_str();
  const std::string rapide = Ini_LireCle(parametres.c_str(), "Fast_lock", "N", profil());
  if (!rapide.empty() && std::toupper(static_cast<unsigned char>(rapide[0])) == 'O') {
    Compteur_FSE_Ecrire(numero, profil());
    char dossier[1024] = {};
    Chemin_RepertoireTravail("FSE", dossier, sizeof dossier);
    Verrou_Lever(dossier, profil());
  }
  AfficherChampPanneau(fenetre, kChampNumeroFacture, numero);
  return 0;
}

// Steps 11 to 13: the securing record, the act heads for the pricing, the complementary amounts
// and markers emptied.
// Returns whether the act heads are the invoice's own (to be kept).
bool preparer_actes() {
  std::string type = Ini_LireCle("FSE", "Type", "S", profil());
  const char t = type.empty() ? 'S' : static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  if ((t == 'G' || t == 'I' || t == 'M') && KOB_Struct_exists(zf::kPieceJustificative, 1, z().donnees, z().utilise) == 0) {
    const int64_t n = KOB_Insert_struct_before(zf::kForcage, 1, z().donnees, z().capacite, z().utilise,
                                               zf::kPieceJustificative, zf::kChampsPieceJustificative);
    z().utilise += static_cast<uint64_t>(n);
    if (n != 0) ecrire(zf::kPieceJustificative, 1, 1, "0");
  }
  // Groups re-read from the stored pricing request keep the invoice's own act heads, complete
  // with the fees the pricing reads: they stay, and no other is added.
  const bool tetes_invoice = KOB_Struct_exists(zf::kActe, 1, z().donnees, z().utilise) != 0;
  for (int32_t g : tetes_invoice ? std::span<const int32_t>{} : std::span<const int32_t>{kGroupesActes}) {
    for (int32_t k = 1;; ++k) {
      const std::optional<int64_t> acte = nombre(g, k, 1);
      if (!acte) break;
      const int64_t n = KOB_Insert_struct_before(g, k, z().donnees, z().capacite, z().utilise, zf::kActe, 9);
      if (n == 0) break;
      z().utilise += static_cast<uint64_t>(n);
      // The head just inserted is the occurrence of 1600 in front of this act.
      int32_t o = 1;
      const uint64_t position = KOB_Find_struct(g, k, z().donnees, z().utilise);
      while (KOB_Struct_exists(zf::kActe, o + 1, z().donnees, z().utilise) != 0 &&
             KOB_Find_struct(zf::kActe, o + 1, z().donnees, z().utilise) < position)
        ++o;
      ecrire(zf::kActe, o, zf::champ::kActeNumero, std::to_string(*acte));
      ecrire(zf::kActe, o, zf::champ::kActeDetail, std::to_string(g));
      ecrire(zf::kActe, o, zf::champ::kActeOccurrence, std::to_string(k));
    }
  }
  supprimer_tous(kMarqueurActe);
  for (int32_t g : kGroupesActes) {
    const int32_t n = zf::RoleDetail(g, zf::Role::montant_amc);
    for (int32_t k = 1; KOB_Struct_exists(g, k, z().donnees, z().utilise) != 0; ++k)
      if (champ(g, k, n)) ecrire(g, k, n, "");
  }
  for (int32_t n : {5, 6})
    if (champ(zf::kTotaux, 1, n)) ecrire(zf::kTotaux, 1, n, "");
  return tetes_invoice;
}

// A zone re-read from the pricing request is the invoice before its closing, while the
// rectified zone reaches the formatting as closed (its totals are there): the groups the closing
// keeps from the formatting service go as it removes them (flags, prescription, transcodings,
// 1871), the prescriber number cut to 8 with its 'A'/'B' kind as '1'/'2', an empty attending
// doctor dropped.
void epurer_requete() {
  for (int32_t g : {zf::kDrapeaux, kPrescription, kTranscodage, k1871}) supprimer_tous(g);
  for (int32_t g : {kPrescripteur1211, kPrescripteur1213, kPrescripteur1214}) {
    const std::optional<std::string> numero = champ(g, 1, 1);
    if (!numero) continue;
    std::string n = numero->substr(0, 8);
    if (n.size() >= 2 && (n[1] == 'A' || n[1] == 'B')) n[1] = n[1] == 'A' ? '1' : '2';
    ecrire(g, 1, 1, n);
    break;
  }
  if (KOB_Struct_exists(kMedecinTraitant, 1, z().donnees, z().utilise) != 0 &&
      champ(kMedecinTraitant, 1, 1).value_or("").empty() && champ(kMedecinTraitant, 1, 2).value_or("").empty())
    z().utilise += static_cast<uint64_t>(KOB_Delete_struct(kMedecinTraitant, 1, z().donnees, z().utilise));
}

// Step 15: the complementary part priced, the assistance offered once after a failure.
bool tarifer(int64_t fenetre) {
  auto tarification = [&] {
    return TarificationComplementaire(fenetre, ZonePS.donnees, ZonePS.utilise, ZoneDroitsPatient.donnees,
                                      ZoneDroitsPatient.utilise) == 1;
  };
  if (tarification()) return true;
  // Unattended, the question takes its default "Non": no dialog waits for a user.
  const int32_t afficher = (Pont_ModeKOB() & 0x20) != 0 ? 0 : 1;
  const std::string question = "Voulez-vous appeler l'assistance à la tarification ?"_w1252.c_str();
  using namespace thelvane::coquille;
  if (CapturerQuestion(fenetre, question.c_str(), "Erreur de tarification ZUV",
                       kBoiteAvertissement | kBoiteOuiNon | kBoiteSecondBouton, afficher) != kReponseOui)
    return false;
  AssistanceTarificationComplementaire(fenetre, ZonePS.donnees, ZonePS.utilise, ZoneDroitsPatient.donnees,
                                       ZoneDroitsPatient.utilise, ZoneFacture.donnees, ZoneFacture.utilise);
  return tarification();
}

}  // namespace

int32_t DRE_Rectifier(int32_t cas, int64_t fenetre) {
  liberer_zone_facture();
  AfficherEtatPanneau(fenetre, kPanneauFacture, 0, 2);
  DefinirCasSimulation(cas);
  if (cas != 0) return 0;

  void* zone = nullptr;
  if (Appel_KOB_AllouerZoneMem(&zone, kCapaciteZone) != 0 || zone == nullptr)
    return refuser(fenetre, "Erreur allocation zone FSE/DRE", "Fonction Korum");
  ZoneFacture = {static_cast<uint8_t*>(zone), kCapaciteZone, 0};

  const std::string dossier = FichiersFacture_Dossier();
  if (dossier.empty() || RepertoireExiste(dossier.c_str()) == 0) return 0;
  char courant[16] = {};
  IdFactureCourante_Lire(courant);
  const std::string ancien = FichiersFacture_Numero(courant);
  if (ancien.empty() || FichierExiste(FichiersFacture_Chemin(dossier, ancien, "dr_").c_str()) == 0)
    return refuser(fenetre,
                   "La DRE sélectionnée n'existe pas, ou n'est pas mise en lot (voire pas de DRE sélectionnée)"_w1252.c_str(),
                   titre_relecture());
  const std::string index = FichiersFacture_Chemin(dossier, ancien, "hif");
  const std::string ps = Ini_LireCle("PS", "Identifiant", "", profil(), 9).substr(0, 8);
  const std::string num_ps = Ini_LireCle(ancien.c_str(), "NumPS", "", index.c_str(), 64);
  if (!num_ps.empty() && num_ps != ps)
    return refuser(fenetre, "La DRE sélectionnée n'appartient pas au PS en cours"_w1252.c_str(),
                   "Erreur sélection DRE"_w1252.c_str());
  if (Ini_LireCle(ancien.c_str(), "EnvoiDRE", "", index.c_str(), 13).empty())
    return refuser(fenetre, "La DRE sélectionnée n'a pas été envoyée"_w1252.c_str(), titre_relecture());
  if (const int32_t r = relire_partie_dre(fenetre, dossier, ancien); r != 0) return r;

  // Step 8: the rectified invoice's number and date kept beside the new ones.
  const std::string numero_ancien = champ(zf::kIdentification, 1, 1).value_or("");
  const std::string date_ancienne = champ(zf::kIdentification, 1, 3).value_or("");
  ecrire(zf::kIdentification, 1, 5, numero_ancien);
  ecrire(zf::kIdentification, 1, 6, date_ancienne);
  if (const int32_t r = numeroter(fenetre); r != 0) return r;
  ecrire(zf::kIdentification, 1, 3,
         thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aujourdhui) + "0000");
  const bool tetes_invoice = preparer_actes();

  // Step 14: the complementary insurer determined again for the beneficiary.
  const std::string beneficiaire = "Bénéficiaire"_w1252.c_str();
  const int32_t rang = static_cast<int32_t>(GetPrivateProfileInt(beneficiaire.c_str(), "Rang", 1, profil()));
  const std::optional<std::string> mode = champ(zf::kComplementaireDRE, 1, 5);
  const char lettre = mode && mode->size() >= 3 && (*mode)[2] == 'H' ? 'N' : 'O';
  const std::string garde = mode.value_or("").substr(0, 4);
  const int64_t drapeaux = nombre(zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits).value_or(0);
  if (DeterminerAMC(fenetre, rang, lettre, static_cast<uint64_t>(drapeaux)) == 0) return 1;
  if (!tarifer(fenetre)) return 1;
  if (Beneficiaire_DRERectificativeAutorisee(rang, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) == 0) {
    const std::string texte = "Elaboration de DRE rectificative non autorisée"_w1252.c_str();
    const int32_t afficher = (Pont_ModeKOB() & 0x20) != 0 ? 0 : 1;
    CapturerSignalement(fenetre, texte.c_str(), "Complémentaire impossible"_w1252.c_str(), kDrapeauErreur, afficher);
  }

  // Step 17: the reference of the rectified DRE and its rectification code.
  std::string reference = ancien;
  reference.resize(16, ' ');
  ecrire(zf::kComplementaireDRE, 1, 4, reference);
  std::string code = garde;
  if (code.size() >= 3) code = code.substr(0, 3) + "A";
  if (code.size() < 4) code.insert(0, 4 - code.size(), ' ');
  ecrire(zf::kComplementaireDRE, 1, 5, code);
  supprimer_tous(zf::kActe);
  if (tetes_invoice) epurer_requete();
  WritePrivateProfileString("Facture", "Type", "D", profil());
  return 0;
}

void RectificationDRE_Installer() {
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.DRE_RelireRectification = DRE_Rectifier;
  CommandesFacture_DefinirServices(s);
}
