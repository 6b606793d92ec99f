/*
 * Works on the current invoice's stored files, found through the folder and identifier helpers and
 * tied to the command tables by the installer at the end. The cancellation path checks the index,
 * loads a block into the shared ZoneFacture, edits its fields there, then marks the profile, the
 * index and the stored image, in that order. The patient path builds a separate zone that it hands
 * to the caller, while the insurance path appends to the shared ZoneCartePatient.
 * ZoneFacture.utilise must follow each edit, because later searches and edits are bounded by it.
 */
#include "relecture_facture.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "appels_kob.h"
#include "archives_dossier.h"
#include "archives_jour.h"
#include "cache_historique.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "commandes_facture.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "espace_facture.h"
#include "facture_courante.h"
#include "fenetres_texte.h"
#include "fichier_donnees.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "chemins.h"
#include "vidage_blocs.h"
#include "zone_facture.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kPanneauFacture = 70;
constexpr uint64_t kCapaciteZone = 65536;
// Room the patient re-read leaves behind the block for the groups appended after it.
constexpr uint64_t kMargePatient = 1024;
// The nature of insurance in the first B2 record of a stored FSE: 2 characters at byte 76.
constexpr std::size_t kPositionNature = 76;
constexpr std::size_t kLongueurNature = 2;
// Info of an index keeps under 256 bytes.
constexpr std::size_t kTailleInfo = 256;

constexpr int32_t kGroupeFacture = 1110;
constexpr int32_t kGroupeParcours = 1420;
constexpr int32_t kGroupeApresParcours = 1440;
constexpr int32_t kGroupeAMC = 1321;
constexpr int32_t kGroupeIdentifiant = 116;
constexpr int32_t kGroupeNature = 7;
constexpr int32_t kChampsNature = 17;

const char* titre_relecture() { return "Erreur relecture DRE"; }

void refuser(int64_t fenetre, const char* texte, const char* titre) {
  KOB_Err_Message(fenetre, texte, titre, kDrapeauErreur);
}

// The buffer starts zeroed, so an identifier that is not set reads as an empty string. Callers
// test the result for empty before building a path from it.
std::string identifiant_courant() {
  char id[10] = {};
  IdFactureCourante_Lire(id);
  return FichiersFacture_Numero(id);
}

// An unset folder and a folder that does not exist both come back as an empty string, so callers
// need a single test.
std::string dossier_factures() {
  const std::string d = FichiersFacture_Dossier();
  return d.empty() || RepertoireExiste(d.c_str()) == 0 ? std::string() : d;
}

// Resetting the whole structure after the release clears pointer, capacity and length together, so
// a second call finds null and releases nothing.
void liberer_zone_facture() {
  if (ZoneFacture.donnees != nullptr) Appel_KOB_LibererZoneMem(ZoneFacture.donnees);
  ZoneFacture = {};
}

// Adds a field edit's length change to the invoice zone's used length.
void ajuster(int64_t delta) { ZoneFacture.utilise = static_cast<uint64_t>(static_cast<int64_t>(ZoneFacture.utilise) + delta); }

// Returns a copy, which stays valid when a following edit shifts the zone's bytes. A missing field
// and an empty one both give an empty string; champ_present tells them apart.
std::string champ(int32_t g, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), l);
}
bool champ_present(int32_t g, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  return KOB_Find_field(g, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0;
}
// The replacement returns the signed change in length, which goes straight into the used length.
// Replacing a 4-byte value by a 16-byte one adds 12; skipping this would leave the end of the zone
// outside later searches.
void remplacer(int32_t g, int32_t n, const std::string& valeur) {
  ajuster(KOB_Replace_field(g, 1, n, ZoneFacture.donnees, ZoneFacture.capacite,
                            ZoneFacture.utilise, valeur.data(), valeur.size()));
}

// Today at 00:00 as AAAAMMJJHHMM: [Paramètres] Date_du_jour when set, else the clock.
std::string aujourdhui_minuit() {
  const std::string jour =
      Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(), 32);
  char sortie[16] = {};
  if (!jour.empty())
    DateHeureVersAAAAMMJJHHMM(jour.c_str(), "00:00", sortie);
  else
    MaintenantAAAAMMJJHHMM(sortie);
  std::string t(sortie, ::strnlen(sortie, sizeof sortie));
  // The clock gives the current time, so the four characters from position 8 are forced to zero:
  // AAAAMMJJ1432 becomes AAAAMMJJ0000. The length test keeps a shorter result from being altered.
  if (t.size() >= 12) t.replace(8, 4, "0000");
  return t;
}

// Steps 10 to 12 of the cancellation on the re-read card-system block.
void transformer_en_annulation() {
  // Fields 1 and 3 are saved into 5 and 6 before field 3 receives today's date on the line after;
  // the other order would copy the new date into field 6 and lose the stored one. A missing source
  // field leaves its target untouched.
  if (champ_present(kGroupeFacture, 1)) remplacer(kGroupeFacture, 5, champ(kGroupeFacture, 1));
  if (champ_present(kGroupeFacture, 3)) remplacer(kGroupeFacture, 6, champ(kGroupeFacture, 3));
  remplacer(kGroupeFacture, 3, aujourdhui_minuit());

  std::string type = Ini_LireCle("FSE", "Type", "S", Chemin_ProfilPrincipal(), 8);
  // Only the first letter counts, whatever its case, and an empty setting is treated as 'S', which
  // adds no group 1420.
  const char t = type.empty() ? 'S' : static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  // The group is inserted only when absent, so a block that already holds a 1420 keeps it with its
  // values.
  if ((t == 'G' || t == 'I' || t == 'M') &&
      KOB_Struct_exists(kGroupeParcours, 1, ZoneFacture.donnees, ZoneFacture.utilise) == 0) {
    ajuster(KOB_Insert_struct_before(kGroupeApresParcours, 1, ZoneFacture.donnees,
                                     ZoneFacture.capacite, ZoneFacture.utilise, kGroupeParcours, 3));
    remplacer(kGroupeParcours, 1, "0");
  }

  remplacer(kGroupeAMC, 4, std::string(16, ' '));
  if (champ_present(kGroupeAMC, 5)) {
    const std::string v = champ(kGroupeAMC, 5);
    // From three characters up, the first three are kept and the fourth becomes "2", anything
    // further being dropped: "1234" gives "1232". A shorter value is padded on the left to four
    // characters, "12" giving two spaces then "12"; the size test also keeps the unsigned
    // subtraction from wrapping.
    remplacer(kGroupeAMC, 5, v.size() >= 3 ? v.substr(0, 3) + "2" : std::string(4 - v.size(), ' ') + v);
  }
}

// Step 14: the index marked "part AMC annulée" and its complementary amounts dropped.
void marquer_index(const std::string& dossier, const std::string& index, const std::string& id) {
  char info[kTailleInfo + 1] = {};
  Ini_LireBrouille(id.c_str(), "Info", "", info, sizeof info, index.c_str());
  std::string texte = info;
  const std::string marque = "\xFF\x81\x40";
  // Each addition is made whole or not at all, so the text is never cut in the middle of a marker.
  // With the 3-byte marker, 252 bytes grow to 255 and are accepted, while 253 would reach 256 and
  // stay as they are.
  if (texte.size() + marque.size() < kTailleInfo) texte += marque;
  const std::string message = "< Message : part AMC annulée"_w1252.c_str();
  if (texte.size() + message.size() < kTailleInfo) texte += message;
  Ini_EcrireBrouille(id.c_str(), "Info", texte.c_str(), index.c_str());
  // A null value removes the key instead of storing an empty one.
  WritePrivateProfileString("Tarification", "Total_AMC", nullptr, index.c_str());
  WritePrivateProfileString("Remboursement", "AMC", nullptr, index.c_str());
  WritePrivateProfileString("Remboursement", "Tiers_payant_partie_complementaire", nullptr,
                            index.c_str());
  Ini_ViderSiModifie(index.c_str(), true);
  Cache_MettreAJourEntree(dossier.c_str(), index.c_str(), id.c_str());
}

// Step 15: the stored workspace image loses its AMC direct payment.
void marquer_image(const std::string& dossier, const std::string& id) {
  // The image is read into the secondary workspace so that the invoice open in the main one is not
  // overwritten. The main workspace must be selected again on both outcomes, which is why that
  // call stands outside the test.
  ZonesFacture_SelectionnerSecondaires();
  if (FichierInf_Lire(dossier.c_str(), id.c_str()) != 0) {
    ZonesFacture_Definir(ZonesFacture_Courantes().fse.code_TP_C, "N");
    FichierInf_Ecrire(dossier.c_str());
  }
  ZonesFacture_SelectionnerPrincipales();
}

// Reads the invoice's groups the data file keeps into the invoice zone: the card-system block
// when it holds them, else the complementary pricing's request (the block this workstation
// writes holds only the B2 records, in which no group of the invoice would be found to cancel).
// False (zone empty) when the file cannot be read, keeps no such groups or they do not fit.
bool relire_bloc_kob(const std::string& dossier, const std::string& id) {
  std::string contenu;
  if (!FichierDonnees_Charger(FichiersFacture_Chemin(dossier, id, "kob"), contenu)) return false;
  const auto* c = reinterpret_cast<const uint8_t*>(contenu.data());
  const EtendueBloc e = BlocDonnees_LocaliserFacture(c, contenu.size());
  // Both bounds are checked before the copy, and the used length is set only after it, so a
  // refusal leaves the zone as it was.
  if (e.longueur() == 0 || e.longueur() > ZoneFacture.capacite) return false;
  std::memcpy(ZoneFacture.donnees, c + e.debut, e.longueur());
  ZoneFacture.utilise = e.longueur();
  return true;
}

int32_t relire_patient_service(int64_t fenetre, uint8_t** zone, uint64_t* longueur) {
  return Patient_RelireFacture(fenetre, zone, longueur);
}
int32_t recharger_actes_service(int64_t) { return FSE_RelireNatureAssurance(); }

}  // namespace

// The three places are tried in order and the first one where the file exists decides: a file
// present but unreadable returns false without trying the next.
bool FactureStockee_Charger(const std::string& dossier, const std::string& id,
                            const char* extension, std::string& contenu) {
  const std::string nom = "File" + id + "." + extension;
  const std::string ici = dossier + "/" + nom;
  if (FichierExiste(ici.c_str()) != 0) return FichierDonnees_Charger(ici, contenu);
  const std::string bak = dossier + "bak";
  const std::string sauve = bak + "/" + nom;
  if (FichierExiste(sauve.c_str()) != 0) return FichierDonnees_Charger(sauve, contenu);
  if (RepertoireExiste(bak.c_str()) == 0) return false;
  // The tar archives are tried only when the first extraction returns 0. Success is then judged by
  // the file being present in the backup folder, not by a return value.
  if (ArchiveFactures_Extraire(id.c_str(), bak.c_str(), nom.c_str()) == 0)
    TraiterArchivesTar(bak.c_str(), nom.c_str());
  if (FichierExiste(sauve.c_str()) == 0) return false;
  const bool lu = FichierDonnees_Charger(sauve, contenu);
  ::unlink(sauve.c_str());
  return lu;
}

// The previous zone is released before anything else, so a simulation case (cas other than 0)
// returns with an empty zone rather than an earlier invoice's data.
int32_t DRE_PreparerAnnulation(int32_t cas, int64_t fenetre) {
  liberer_zone_facture();
  AfficherEtatPanneau(fenetre, kPanneauFacture, 0, 2);
  DefinirCasSimulation(cas);
  if (cas != 0) return 0;

  void* z = nullptr;
  if (Appel_KOB_AllouerZoneMem(&z, kCapaciteZone) != 0 || z == nullptr) {
    refuser(fenetre, "Erreur allocation zone FSE/DRE", "Fonction Korum");
    return 1;
  }
  // From here ZoneFacture owns the memory. The refusals below return without releasing it: the
  // used length is still 0, and the next call frees it.
  ZoneFacture = {static_cast<uint8_t*>(z), kCapaciteZone, 0};

  const std::string dossier = dossier_factures();
  if (dossier.empty()) return 0;
  const std::string id = identifiant_courant();
  if (id.empty() || FichierExiste(FichiersFacture_Chemin(dossier, id, "dr_").c_str()) == 0) {
    refuser(fenetre,
            "La DRE sélectionnée n'existe pas, ou n'est pas mise en lot (voire pas de DRE sélectionnée)"_w1252.c_str(),
            titre_relecture());
    return 1;
  }
  const std::string index = FichiersFacture_Chemin(dossier, id, "hif");
  // Eight characters at most are compared with the index's NumPS. An empty identifier in the
  // profile skips the ownership check altogether.
  const std::string ps =
      Ini_LireCle("PS", "Identifiant", "", Chemin_ProfilPrincipal(), 9).substr(0, 8);
  if (!ps.empty() && ps != Ini_LireCle(id.c_str(), "NumPS", "", index.c_str(), 64)) {
    refuser(fenetre, "La DRE sélectionnée n'appartient pas au PS en cours"_w1252.c_str(),
            "Erreur sélection DRE"_w1252.c_str());
    return 1;
  }
  if (Ini_LireCle(id.c_str(), "EnvoiDRE", "", index.c_str(), 64).empty()) {
    refuser(fenetre, "La DRE sélectionnée n'a pas été envoyée"_w1252.c_str(), titre_relecture());
    return 1;
  }
  if (Ini_LireCle("Remboursement", "CaracDRE", "", index.c_str(), 64) != "1") {
    refuser(fenetre, "La DRE sélectionnée n'autorise aucune annulation"_w1252.c_str(),
            "Erreur traitement DRE");
    return 1;
  }
  // Last step that can refuse, placed ahead of every write to the profile, the index and the
  // image.
  if (!relire_bloc_kob(dossier, id)) {
    // Nothing to cancel: the index and the image stay as they are.
    ZoneFacture.utilise = 0;
    refuser(fenetre, "Relecture Facture impossible, vérifiez et recommencez"_w1252.c_str(),
            titre_relecture());
    return 1;
  }
  transformer_en_annulation();
  WritePrivateProfileString("Facture", "Type", "D", Chemin_ProfilPrincipal());
  marquer_index(dossier, index, id);
  marquer_image(dossier, id);
  return 0;
}

// The outputs are cleared first, so each early return leaves them null and 0. A caller must test
// the zone as well as the status, since a missing folder returns 0 without one.
int32_t Patient_RelireFacture(int64_t fenetre, uint8_t** zone, uint64_t* longueur) {
  if (zone != nullptr) *zone = nullptr;
  if (longueur != nullptr) *longueur = 0;
  if (zone == nullptr || longueur == nullptr) return 1;
  if (ZonesFacture_Principales().fse.etat != kEtatValide) {
    refuser(fenetre, "Il manque la facture correspondante", "Relecture patient");
    return 1;
  }
  const std::string dossier = dossier_factures();
  if (dossier.empty()) return 0;
  const std::string id = identifiant_courant();
  std::string contenu;
  if (id.empty() || !FactureStockee_Charger(dossier, id, "kob", contenu)) return 1;
  const auto* c = reinterpret_cast<const uint8_t*>(contenu.data());
  const EtendueBloc e = BlocDonnees_Localiser(SorteBloc::Carte, c, contenu.size());
  if (e.longueur() == 0) return 2;

  // A 500-byte block gets 1524 bytes of capacity, of which 500 are used before the identifier
  // group is added.
  const uint64_t capacite = e.longueur() + kMargePatient;
  void* z = nullptr;
  const uint16_t statut = Appel_KOB_AllouerZoneMem(&z, capacite);
  // An allocation that reports success but gives no pointer is turned into 1, so it cannot pass
  // for a success.
  if (statut != 0 || z == nullptr) return statut != 0 ? statut : 1;
  auto* octets = static_cast<uint8_t*>(z);
  std::memcpy(octets, c + e.debut, e.longueur());
  // The identifier group, written alone and then filled: an earlier group 116 of the block
  // keeps its own value.
  uint64_t utilise = e.longueur();
  // Starting at the end of the block with the remaining capacity makes this group the only one the
  // replacement can see. A 9-character identifier gives 13 bytes: 4 for the empty one-field group,
  // then 9 for the value.
  const uint64_t tete = KOB_Init_struct(kGroupeIdentifiant, 1, octets + utilise, capacite - utilise);
  const int64_t delta = KOB_Replace_field(kGroupeIdentifiant, 1, 1, octets + utilise,
                                          capacite - utilise, tete, id.data(), id.size());
  utilise += tete + static_cast<uint64_t>(delta);
  *zone = octets;
  *longueur = utilise;
  return 0;
}

int32_t FSE_RelireNatureAssurance() {
  const std::string dossier = dossier_factures();
  if (dossier.empty()) return 0;
  const std::string id = identifiant_courant();
  std::string fse;
  if (id.empty() || !FactureStockee_Charger(dossier, id, "fse", fse) ||
      fse.size() < kPositionNature + kLongueurNature)
    return 1;
  const std::string nature = fse.substr(kPositionNature, kLongueurNature);
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), "Nature assurance en B2");
  Fen_AjouterChaine(Fen_Trace(), " : ");
  Fen_AjouterTexte(Fen_Trace(), nature.data(), static_cast<int64_t>(nature.size()));

  ZoneGroupes& carte = ZoneCartePatient;
  // Checking the used length against the capacity first keeps the unsigned subtraction below from
  // wrapping to a huge remaining size.
  if (carte.donnees != nullptr && carte.utilise != 0 && carte.utilise <= carte.capacite) {
    uint8_t* fin = carte.donnees + carte.utilise;
    const uint64_t reste = carte.capacite - carte.utilise;
    // The group is written past the used length, so it does not count as part of the zone until
    // that length is raised. Empty, it takes 20 bytes, 3 of header and one per field; the
    // one-letter value brings it to 21.
    const uint64_t taille = KOB_Init_struct(kGroupeNature, kChampsNature, fin, reste);
    // A group that does not fit whole is not appended.
    if (taille == kChampsNature + 3u) {
      const char* valeur = nature == "13" ? "O" : "N";
      const int64_t delta = KOB_Replace_field(kGroupeNature, 1, 1, fin, reste, taille, valeur, 1);
      carte.utilise += taille + static_cast<uint64_t>(delta);
    }
  }
  return 0;
}

// Each table is taken out by installing an empty one, changed, then put back, which keeps the
// services other modules had set. Between the two calls the commands have no services, so this
// belongs before any command runs.
void RelectureFacture_Installer() {
  ServicesCommandesFacture f = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  f.DRE_RelireAnnulation = DRE_PreparerAnnulation;
  CommandesFacture_DefinirServices(f);
  ServicesCommandesCartes c = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  c.Facture_RelirePatient = relire_patient_service;
  c.Facture_RechargerActes = recharger_actes_service;
  CommandesCartes_DefinirServices(c);
}
