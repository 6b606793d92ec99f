// Formatting of the invoice (IDM_FORM_FSE) and the CPS signature of invoices formatted without
// it (IDM_SECU_FSE, IDM_SECU_FSE_BATCH).
//
// The signature loop formats (KOB_FormaterFactures), ciphers unless the securing mode is '2'
// (KOB_ChiffrerFacture), has the patient sign (electronic patient card through its remote
// service, or the card itself in the modes '3' and '4') and the CPS sign (modes '1', '3', '5').
// Statuses that only warn go on as a success: 0xE310 (reader software too old, the DRE is not
// secured) and 0xFE01 to 0xFEFF (expired ciphering certificates, said once a day). 0xFF21
// asks for the card-holder code and runs the loop again while a code is typed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "code_porteur.h"
#include "commandes_facture_interne.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogues_dates.h"
#include "eob_contextes.h"
#include "erreurs_kob.h"
#include "etat_cartes.h"
#include "messages_postes.h"
#include "profils.h"
#include "ressources.h"
#include "retour.h"
#include "services_commande.h"
#include "simulation.h"
#include "zones_facture.h"

using namespace thelvane::cp1252;

namespace commandes_facture {
namespace {

constexpr uint16_t kStatutLecteurAncien = 0xE310;
constexpr uint16_t kStatutCodePorteur = 0xFF21;
constexpr uint16_t kStatutRelireCarte = 0xF023;
constexpr uint16_t kStatutCPSDesynchro = 0xF006;
constexpr uint64_t kTailleRessource = 64;

// A zone handed out by a card-system call, released when it goes.
class ZoneKOB {
 public:
  ZoneKOB() = default;
  ZoneKOB(const ZoneKOB&) = delete;
  ZoneKOB& operator=(const ZoneKOB&) = delete;
  ZoneKOB(ZoneKOB&& autre) noexcept
      : donnees(std::exchange(autre.donnees, nullptr)), taille(std::exchange(autre.taille, 0)) {}
  ZoneKOB& operator=(ZoneKOB&& autre) noexcept {
    if (this != &autre) {
      liberer();
      donnees = std::exchange(autre.donnees, nullptr);
      taille = std::exchange(autre.taille, 0);
    }
    return *this;
  }
  ~ZoneKOB() { liberer(); }
  void liberer() {
    if (donnees != nullptr) Appel_KOB_LibererZoneMem(donnees);
    donnees = nullptr;
    taille = 0;
  }
  uint8_t* donnees = nullptr;
  uint64_t taille = 0;
};

void tracer_statut(const char* operation, uint16_t statut, uint64_t taille) {
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "%s = %X  (taille = %u)", operation,
                static_cast<unsigned>(statut), static_cast<unsigned>(taille));
  trace(ligne);
}

void signaler(int64_t fenetre, const char* texte, const char* titre) {
  ErreursKOB_CapturerSignalement(fenetre, texte, titre, kDrapeauAvertissement, 1);
}

// The statuses that only warn become 0.
uint16_t accepter(int64_t fenetre, uint16_t statut) {
  if (statut == kStatutLecteurAncien) {
    signaler(fenetre, "Logiciel lecteur non à jour : la DRE n'est pas sécurisée"_w1252.c_str(),
             "Avertissement");
    return 0;
  }
  if (statut >= 0xFE01 && statut <= 0xFEFF) {
    const char* profil = Chemin_ProfilPrincipal();
    char jour[9] = {};
    DateDuJour(jour);
    char alerte[16] = {};
    GetPrivateProfileString(Ini_SectionParametres(), "Alerte_certificats_facture", "", alerte,
                            sizeof alerte, profil);
    if (std::strcmp(alerte, jour) != 0)
      signaler(fenetre,
               "Certains certificats de chiffrement utilisés sont périmés et doivent être mis à "
               "jour.\nVeuillez contacter votre éditeur"_w1252.c_str(),
               "Avertissement");
    WritePrivateProfileString(Ini_SectionParametres(), "Alerte_certificats_facture", jour, profil);
    return 0;
  }
  return statut;
}

std::string cle(const char* section, const char* nom, const char* defaut) {
  return Ini_LireCle(section, nom, defaut, Chemin_ProfilPrincipal());
}

// The situation character of the CPS signature: field 1 of the occurrence of group 2 that
// [PS] Situation names (1 by default), else that number's digit.
char situation_ps() {
  const auto n = static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, Chemin_ProfilPrincipal()));
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (ZonePS.donnees != nullptr && KOB_Find_field(2, n, 1, ZonePS.donnees, ZonePS.utilise, &d, &l) != 0 &&
      l != 0)
    return static_cast<char>(d[0]);
  return static_cast<char>('0' + n % 10);
}

// The invoice zone emptied and released.
void vider_facture() { Commande_LibererZone(ZoneFacture); }

// -------------------------------------------------------------------------------------------
// Rights re-read at the invoice's reference date.

enum class Suite { Continuer, Arreter };

void erreur_relecture(int64_t fenetre) {
  erreur(fenetre, "Erreur relecture carte Orbile, vérifiez et recommencez"_w1252.c_str());
}

// The rights read replace the patient rights, in the card layout (twice the output's size, the
// compact layout converted).
bool remplacer_droits(const ZoneKOB& lus) {
  if (lus.taille == 0) return true;
  const uint64_t capacite = 2 * lus.taille;
  void* z = nullptr;
  if (Appel_KOB_AllouerZoneMem(&z, capacite) != 0 || z == nullptr) return false;
  auto* d = static_cast<uint8_t*>(z);
  uint64_t n = lus.taille;
  if (KOB_Struct_exists(40, 1, lus.donnees, lus.taille) != 0)
    n = ConvertirZoneCompacteEnZoneCarte(d, capacite, lus.donnees, lus.taille);
  else
    std::memcpy(d, lus.donnees, lus.taille);
  if (n == 0) {
    Appel_KOB_LibererZoneMem(z);
    return false;
  }
  // The fresh reading replaces the rights; a block of it without complementary periods keeps
  // those the rights read before held for the same insurer.
  n = services().Beneficiaire_RecopierPeriodesAMC(d, n, capacite, ZoneDroitsPatient.donnees,
                                                  ZoneDroitsPatient.utilise);
  const int32_t reelle = ZoneDroitsPatient.carte_reelle;
  Commande_LibererZone(ZoneDroitsPatient);
  ZoneDroitsPatient = ZoneGroupes{d, capacite, n, reelle};
  return true;
}

Suite relire_droits(int64_t fenetre, char* date) {
  const ServicesCommandesFacture& s = services();
  char ps[kTailleRessource] = {}, lecteur[kTailleRessource] = {};
  const int32_t cas = Simulation_Cas().ob;
  const int32_t r = s.DefinirDateLecture(cas, ps, lecteur, date, 1);
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "DLG Lire Droits Carte ORBILE (cas %u) = %X",
                static_cast<unsigned>(cas), static_cast<unsigned>(r));
  trace(ligne);
  if (r != 0) {
    erreur(fenetre, "Erreur relecture carte Orbile");
    return Suite::Arreter;
  }
  char jjmmaa[16] = {};
  if (std::strlen(date) >= 8) std::snprintf(jjmmaa, sizeof jjmmaa, "%.2s%.2s%.2s", date + 6, date + 4, date + 2);
  char texte[96];
  std::snprintf(texte, sizeof texte, "Relecture carte Orbile au %s en cours...", jjmmaa);
  message(fenetre, texte);
  ZoneKOB lus;
  const uint16_t statut = Appel_KOB_LireDroitsOrbile(ps, lecteur, "", date, &lus.donnees, &lus.taille);
  tracer_statut("Lire Droits Carte ORBILE", statut, lus.taille);
  if (statut == 0) {
    if (remplacer_droits(lus)) return Suite::Continuer;
    erreur_relecture(fenetre);
    return Suite::Arreter;
  }
  if (LettreModeFonctionnement() == 'T' && (statut == 0x400 || statut == 0xF011)) return Suite::Continuer;
  erreur_relecture(fenetre);
  // Nothing else reports the card's refusal: reported by code, a host program gets it as the
  // command's error instead of no answer at all.
  KOB_Err_Code(fenetre, statut);
  if ((Mode_KOB & kBitFormatage) != 0 || (statut != 0xF011 && statut != 0xF015))
    lumiere(fenetre, kPanneauPatient, 2);
  return Suite::Arreter;
}

// The reference date evaluated, the rights re-read when due, the online rights asked for and
// the coverage checked. `date_droits` (AAAAMMJJ) is the date of the rights read, empty when
// none was read.
Suite controler_droits(int64_t fenetre, char* date_droits) {
  const ServicesCommandesFacture& s = services();
  date_droits[0] = '\0';
  char avant[16] = {};
  s.DateReference(avant);
  int32_t relecture = 0;
  if (s.Facture_EvaluerDateReference(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise,
                                     &relecture) != 0) {
    message(fenetre, "Formatage Facture en cours...");
    return Suite::Continuer;
  }
  char apres[16] = {};
  s.DateReference(apres);
  const std::string jour = std::to_string(DateDeTravail());
  if (jour != avant && std::strcmp(avant, apres) != 0) {
    KOB_Err_Message(fenetre,
                    "La redéfinition de la facture est différente de la facture initiale, du "
                    "point de vue de l'évaluation de la date de référence : il faut reprendre "
                    "complètement le processus"_w1252.c_str(),
                    "Impossible de réaliser la FSE dans ce cas"_w1252.c_str(), kDrapeauErreur);
    erreur(fenetre, "Erreur dans la redéfinition de la facture"_w1252.c_str());
    TerminerFacture();
    return Suite::Arreter;
  }
  s.Relecture_FiltrerSelonMode(fenetre, &relecture);
  if (s.Carte_PossedeGroupe113(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) != 0) relecture = 0;
  if (relecture != 0) {
    char date[16] = {};
    if (relire_droits(fenetre, date) == Suite::Arreter) return Suite::Arreter;
    std::snprintf(date_droits, 16, "%s", date);
  }
  const bool adri = (cle("ADRi", "Relecture", "O") == "O" && s.ADR_Present() != 0) ||
                    cle("ADRi", "Facturation", "N") == "O";
  if (adri && s.ADRi_Requete(fenetre, 1) != 0) return Suite::Arreter;
  std::string copie(reinterpret_cast<const char*>(ZoneDroitsPatient.donnees),
                    ZoneDroitsPatient.donnees != nullptr ? ZoneDroitsPatient.utilise : 0);
  auto* c = reinterpret_cast<uint8_t*>(copie.data());
  const int32_t somme = s.Couverture_ControlerALD(fenetre, c, copie.size()) +
                        s.Couverture_ControlerMaternite(fenetre, c, copie.size()) +
                        s.Couverture_ControlerCMUC(fenetre, c, copie.size()) +
                        s.Couverture_ControlerObsolete(fenetre, c, copie.size());
  if (somme != 0) {
    erreur(fenetre, "Facturation interrompue, vérifiez et recommencez"_w1252.c_str());
    TerminerFacture();
    return Suite::Arreter;
  }
  const int32_t r = s.Couverture_ControlerDroitsADRi(fenetre, ZoneCartePatient.donnees,
                                                     ZoneCartePatient.utilise, c, copie.size());
  if ((Mode_KOB & kBitFormatage) == 0 && r == kStatutRelireCarte) {
    erreur_relecture(fenetre);
    s.EffacerDateLecture();
    return Suite::Arreter;
  }
  return Suite::Continuer;
}

// -------------------------------------------------------------------------------------------
// The signature loop.

struct EntreesFormatage {
  char ps[kTailleRessource] = {};
  char lecteur[kTailleRessource] = {};
  char nature = 0;
  char mode = 0;
  char flux = 0;
  ZoneKOB entree;
};

struct IssueBoucle {
  uint16_t statut = 0;
  bool formatage = false;        // the formatting or the ciphering failed
  bool rapporte = false;         // the electronic patient-card service reported it itself
  ZoneKOB sortie;                // the formatted, ciphered and signed invoice
  std::string contexte;          // input of the formatting step that failed
};

bool simulation_signature() {
  return (Mode_KOB & (kBitComplet | kBitFormatage)) != 0 && szParam_KOB[0] == 'S';
}

void tracer_entrees(const EntreesFormatage& e) {
  char ligne[256];
  // The card-holder code is never traced: only whether one is given.
  std::snprintf(ligne, sizeof ligne,
                "Ressource PS : %s - Ressource lecteur : %s - Code porteur : %s - ModeSecur %c - "
                "Type flux %c",
                e.ps, e.lecteur, CodePorteurCPS[0] != '\0' ? "****" : "(aucun)", e.mode, e.flux);
  trace(ligne);
}

// The patient's signature, in the modes '3' and '4' only: the electronic patient card's remote
// service when its session is valid, else the card itself. In the other modes the CPS card signs
// an invoice the patient has not signed: its signature refuses a part already hashed for the
// patient (only the secured mode lets the professional sign after the patient).
uint16_t signer_patient(int64_t fenetre, const EntreesFormatage& e, IssueBoucle& issue) {
  if (e.mode != '3' && e.mode != '4') return 0;
  if (EOB_ModeActif() != 0 && EOB_SessionValide() != 0 && szParam_KOB[0] != 'S') {
    const std::string serie = cle("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(), "");
    ZoneKOB empreinte;
    uint16_t r = Appel_KOB_CalculerHashFactureAssure(serie.c_str(), issue.sortie.donnees, issue.sortie.taille,
                                                     &empreinte.donnees, &empreinte.taille);
    tracer_statut("Calculer Hash Facture Assure", r, empreinte.taille);
    if ((r = accepter(fenetre, r)) != 0) return r;
    r = services().ECarte_SignatureDistante(fenetre, empreinte.donnees, empreinte.taille);
    // The service keeps the hash groups with the returned signatures appended (157 + 170 for
    // the FSE, 157 + 180 for the DRE): that zone, not the invoice, is what the card system
    // inserts the signatures from. It is taken over in every case, so that no signature of
    // this invoice is left for the next one.
    uint64_t longueur = 0;
    const std::unique_ptr<uint8_t, decltype(&std::free)> signatures(EOB_PrendreZoneSignature(&longueur),
                                                                     &std::free);
    if (r != 0) {
      issue.rapporte = true;
      return r;
    }
    // After a failed exchange the zone holds the hashes alone: the card system then finds no
    // signature group and reports its own error.
    ZoneKOB signee;
    r = Appel_KOB_AjouterSignatureAssureFacture(signatures.get(), signatures ? longueur : 0, &signee.donnees,
                                                &signee.taille);
    tracer_statut("Ajouter Signature Assure Facture", r, signee.taille);
    if ((r = accepter(fenetre, r)) == 0) issue.sortie = std::move(signee);
    return r;
  }
  ZoneKOB signee;
  uint16_t r = Appel_KOB_SignerFactureOrbile(e.lecteur, issue.sortie.donnees, issue.sortie.taille,
                                             &signee.donnees, &signee.taille);
  tracer_statut("Signer Facture Orbile", r, signee.taille);
  if ((r = accepter(fenetre, r)) == 0) issue.sortie = std::move(signee);
  return r;
}

uint16_t signer_cps(int64_t fenetre, const char* ps, const char* lecteur, char situation,
                    const char* code, ZoneKOB& zone) {
  ZoneKOB signee;
  uint16_t r = Appel_KOB_SignerFactureCPS(ps, lecteur, code, situation, zone.donnees, zone.taille,
                                          &signee.donnees, &signee.taille);
  tracer_statut("Signer Facture CPS", r, signee.taille);
  if ((r = accepter(fenetre, r)) == 0) zone = std::move(signee);
  return r;
}

// 1 when the user typed a code into the code dialog (kept in CodePorteurCPS).
bool demander_code(int64_t fenetre) {
  CodePorteur_Vider();
  SaisirCodePorteurCPS(fenetre, CodePorteurCPS);
  return CodePorteurCPS[0] != '\0';
}

// The simulation case a simulated invoice sets lasts that invoice only: a real invoice after it
// must not be signed by the simulated card system.
class CasSimulationTemporaire {
 public:
  CasSimulationTemporaire() : avant_(LireCasSimulation()) {}
  ~CasSimulationTemporaire() { DefinirCasSimulation(avant_); }
  CasSimulationTemporaire(const CasSimulationTemporaire&) = delete;
  CasSimulationTemporaire& operator=(const CasSimulationTemporaire&) = delete;

 private:
  int32_t avant_;
};

IssueBoucle boucle_signature(int64_t fenetre, const EntreesFormatage& e) {
  const CasSimulationTemporaire cas;
  for (;;) {
    IssueBoucle issue;
    tracer_entrees(e);
    if (simulation_signature()) DefinirCasSimulation(1);
    uint16_t r = Appel_KOB_FormaterFactures(e.nature, e.mode, e.flux, e.entree.donnees, e.entree.taille,
                                            &issue.sortie.donnees, &issue.sortie.taille);
    tracer_statut("Formater Factures", r, issue.sortie.taille);
    if ((r = accepter(fenetre, r)) != 0) {
      issue.statut = r;
      issue.formatage = true;
      issue.contexte.assign(reinterpret_cast<const char*>(e.entree.donnees), e.entree.donnees != nullptr ? e.entree.taille : 0);
      return issue;
    }
    if (e.mode != '2') {
      ZoneKOB chiffree;
      r = Appel_KOB_ChiffrerFacture(issue.sortie.donnees, issue.sortie.taille, &chiffree.donnees,
                                    &chiffree.taille);
      tracer_statut("Chiffrer Factures", r, chiffree.taille);
      if ((r = accepter(fenetre, r)) != 0) {
        issue.statut = r;
        issue.formatage = true;
        issue.contexte.assign(reinterpret_cast<const char*>(issue.sortie.donnees), issue.sortie.taille);
        return issue;
      }
      issue.sortie = std::move(chiffree);
    }
    r = signer_patient(fenetre, e, issue);
    if (r == 0 && (e.mode == '1' || e.mode == '3' || e.mode == '5')) {
      r = signer_cps(fenetre, e.ps, e.lecteur, situation_ps(), CodePorteurCPS, issue.sortie);
      if (r == kStatutCodePorteur && demander_code(fenetre)) continue;
    }
    issue.statut = r;
    return issue;
  }
}

// The formatting-error path: the status reported against the input of the failing step, the
// invoice data file restored from its copy and the invoice dropped.
void erreur_formatage(int64_t fenetre, uint16_t statut, const std::string& contexte) {
  erreur(fenetre, "Erreur formatage Facture, vérifiez et recommencez"_w1252.c_str());
  KOB_Err_Contexte(reinterpret_cast<const uint8_t*>(contexte.data()), contexte.size());
  KOB_Err_Code(fenetre, statut);
  if (statut == kStatutCPSDesynchro)
    signaler(fenetre, "Il est possible d'utiliser le mode désynchronisé avec cette CPS"_w1252.c_str(),
             "Suggestion");
  lever_verrou();
  services().FichierDonnees_Restaurer(fenetre, 0, ZoneFacture.donnees, ZoneFacture.utilise);
  vider_facture();
  AfficherChampPanneau(fenetre, kChampFacture1, "");
  AfficherChampPanneau(fenetre, kChampFacture2, "");
  lumiere(fenetre, kPanneauFacture, 2);
}

void erreur_apres_boucle(int64_t fenetre, const IssueBoucle& issue) {
  const uint16_t r = issue.statut;
  if (issue.formatage) {
    erreur_formatage(fenetre, r, issue.contexte);
    return;
  }
  const char* texte = nullptr;
  if ((Mode_KOB & kBitFormatage) == 0) {
    if (r == 0xF001 || r == 0xF005 || r == 0xF024 || r == 0xF031)
      texte = "Erreur formatage Facture, vérifiez et recommencez"_w1252.c_str();
    else if (r == 0xF011 || r == 0xF015 || r == kStatutRelireCarte)
      texte = "Erreur formatage Facture, vérifiez la carte Orbile et recommencez"_w1252.c_str();
  }
  if (texte != nullptr) {
    erreur(fenetre, texte);
    KOB_Err_Code(fenetre, r);
    lumiere(fenetre, kPanneauFacture, 2);
  } else if (!issue.rapporte) {
    erreur_formatage(fenetre, r, std::string());
    return;
  } else {
    lumiere(fenetre, kPanneauFacture, 2);
  }
  // No invoice was written: its number stays free, and the card block just written goes.
  services().FichierDonnees_Restaurer(fenetre, 0, ZoneFacture.donnees, ZoneFacture.utilise);
}

void poster_suites(int64_t fenetre) {
  const char lettre = LettreModeFonctionnement();
  const char* parametres = Ini_SectionParametres();
  if ((lettre == 'I' || lettre == 'G') && cle(parametres, "Impression_FSE", "N") == "O")
    PosterMessage(fenetre, 84, 1);
  if (cle(parametres, "Export_Facture", "N") == "O") PosterMessage(fenetre, 312, 2);
  if (cle(parametres, "Export_qelweb_FSE", "N") == "O") PosterMessage(fenetre, 995, 2);
}

void reussite(int64_t fenetre, const EntreesFormatage& e, const IssueBoucle& issue) {
  const ServicesCommandesFacture& s = services();
  const char* profil = Chemin_ProfilPrincipal();
  message(fenetre, "Facture formatée, c'est fini"_w1252.c_str());
  lumiere(fenetre, kPanneauFacture, 1);
  const bool ecrite = s.EcrireFSE(fenetre, e.entree.donnees, e.entree.taille, issue.sortie.donnees,
                                  issue.sortie.taille) != 0;
  if (!ecrite) {
    erreur(fenetre, "Ecriture Facture impossible, vérifiez et recommencez");
    KOB_Err_Message(fenetre, "Ecriture Facture impossible", "Erreur système"_w1252.c_str(), kDrapeauErreur);
  }
  if (!(ModeTest() != 0 && Ini_CleRenseignee("EOB4", "Test_signatures", profil) != 0)) {
    Commande_LibererZone(ZoneCartePatient);
    Commande_LibererZone(ZoneDroitsPatient);
    s.EffacerDateLecture();
  }
  // The card system's block goes only into the data file of an invoice written; one not written
  // (its files taken back, its number free) leaves no data file of its number behind it.
  if (ecrite)
    s.FichierDonnees_EcrireBlocKOB(fenetre, issue.sortie.donnees, issue.sortie.taille);
  else
    s.FichierDonnees_Restaurer(fenetre, 0, ZoneFacture.donnees, ZoneFacture.utilise);
  Mode_KOB &= ~kBitFormatage;
  char numero[16] = {};
  std::string texte;
  if (s.Facture_LireNumero(ZoneFacture.donnees, ZoneFacture.utilise, numero) != 0 && numero[0] != '\0')
    texte = std::string("_") + numero;
  // Invoice files that could not be written keep their error: the caller is not told "done".
  if (ecrite) ErreurRetenue.presente = 0;
  const bool hote = (Mode_KOB & kModeCommandeHote) != 0;
  if ((Mode_KOB & kBitComplet) != 0) {
    Mode_KOB &= ~kBitComplet;
    KOB_Retour(fenetre, 'A', texte.c_str(), profil);
  } else {
    KOB_Retour(fenetre, '@', texte.c_str(), profil);
  }
  if (!hote) poster_suites(fenetre);
}

// Step after step, from the rights check to the invoice files.
void formater_facture(int64_t fenetre) {
  const ServicesCommandesFacture& s = services();
  const char* profil = Chemin_ProfilPrincipal();
  if (s.LPP_ControlerFacture(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) != 0) {
    erreur(fenetre, "Erreur relecture carte Orbile");
    return;
  }
  char date_droits[16] = {};
  if (controler_droits(fenetre, date_droits) == Suite::Arreter) return;
  if (date_droits[0] != '\0') {
    char texte[96];
    std::snprintf(texte, sizeof texte, "Formatage Facture en cours (droits au %.2s%.2s%.2s) ...",
                  date_droits + 6, date_droits + 4, date_droits + 2);
    message(fenetre, texte);
  } else {
    message(fenetre, "Formatage Facture en cours...");
  }
  s.FichierDonnees_EcrireBlocCarte(fenetre, ZoneFacture.donnees, ZoneFacture.utilise,
                                   ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
  EntreesFormatage e;
  const int32_t cas = Simulation_Cas().fse;
  const int32_t r = s.Facture_PreparerFormatage(cas, fenetre, e.ps, e.lecteur, &e.nature, &e.mode,
                                                &e.entree.donnees, &e.entree.taille);
  char ligne[160];
  std::snprintf(ligne, sizeof ligne,
                "DLG Formater Factures (cas %u) (FactureACreer %c - ModeSecur %c) = %X  (taille = %u)",
                static_cast<unsigned>(cas), e.nature != 0 ? e.nature : ' ', e.mode != 0 ? e.mode : ' ',
                static_cast<unsigned>(r), static_cast<unsigned>(e.entree.taille));
  trace(ligne);
  if (r != 0) {
    erreur(fenetre, "Formatage Facture impossible, vérifiez et recommencez"_w1252.c_str());
    lumiere(fenetre, kPanneauFacture, 2);
    s.FichierDonnees_Restaurer(fenetre, 0, ZoneFacture.donnees, ZoneFacture.utilise);
    lever_verrou();
    if ((Mode_KOB & kBitComplet) != 0) {
      Mode_KOB &= ~(kBitComplet | kBitFormatage);
      KOB_Retour(fenetre, 'A', szParam_KOB[0] == 'S' ? "S" : "", profil);
    } else {
      Mode_KOB &= ~kBitFormatage;
      KOB_Retour(fenetre, '@', "", profil);
    }
    return;
  }
  std::string flux = cle("Médico_administratif"_w1252.c_str(), "Type_carte", "");
  if (flux.empty()) flux = cle("PS", "Cat_carte", "R");
  e.flux = flux.empty() ? 'R' : flux[0];
  CodePorteur_Vider();
  const IssueBoucle issue = boucle_signature(fenetre, e);
  CodePorteur_Vider();
  if (issue.statut != 0)
    erreur_apres_boucle(fenetre, issue);
  else
    reussite(fenetre, e, issue);
}

// -------------------------------------------------------------------------------------------
// Securing of invoices formatted without their CPS signature.

void journal_lot(int64_t fenetre, const char* texte, const char* suite = "") {
  Commande_Services().journal_ecrire_date(fenetre, "IDM_SECU_FSE_BATCH", texte, suite);
}

bool garde_securisation(int64_t fenetre) {
  const char* titre = "Sécurisation des FSE et/ou DRE"_w1252.c_str();
  if (!Garde_CartePS_B(fenetre, titre)) return false;
  if (CartePSReelle != 0) return true;
  rapporter(fenetre, "Il faut avoir lu la carte PS", "Carte CPS réelle non lue"_w1252.c_str(), titre);
  return false;
}

// One invoice waiting for its CPS signature signed and written; `lot`: without a code dialog
// and with the batch's journal line.
bool securiser_facture(int64_t fenetre, bool lot) {
  const ServicesCommandesFacture& s = services();
  char ps[kTailleRessource] = {}, lecteur[kTailleRessource] = {};
  char situation = '1';
  char numero[16] = {};
  ZoneKOB zone;
  const int32_t cas = Simulation_Cas().fse;
  const int32_t r = s.Securisation_TrouverFactureEnAttente(cas, fenetre, ps, lecteur, &situation, numero,
                                                           &zone.donnees, &zone.taille);
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "DLG Sécuriser Facture (cas %u) = %X  (taille = %u)"_w1252.c_str(),
                static_cast<unsigned>(cas), static_cast<unsigned>(r), static_cast<unsigned>(zone.taille));
  trace(ligne);
  if (r != 0) {
    erreur(fenetre, "Sécurisation Facture impossible, vérifiez et recommencez"_w1252.c_str());
    return false;
  }
  CodePorteur_Vider();
  if (lot) journal_lot(fenetre, "sign fse");
  uint16_t statut = 0;
  for (;;) {
    statut = signer_cps(fenetre, ps, lecteur, situation, CodePorteurCPS, zone);
    if (statut == kStatutCodePorteur && !lot && demander_code(fenetre)) continue;
    break;
  }
  CodePorteur_Vider();
  if (statut != 0) {
    erreur(fenetre, "Erreur sécurisation Facture, vérifiez et recommencez"_w1252.c_str());
    KOB_Err_Code(fenetre, statut);
    return false;
  }
  message(fenetre, "Facture sécurisée"_w1252.c_str());
  lumiere(fenetre, kPanneauFacture, 1);
  if (s.Securisation_EcrireFactureSignee(fenetre, 0, 0, zone.donnees, zone.taille) != 0) return true;
  erreur(fenetre, "Ecriture FSE et/ou DRE impossible, vérifiez et recommencez");
  KOB_Err_Message(fenetre, "Ecriture FSE et/ou DRE impossible", "Erreur système"_w1252.c_str(),
                  kDrapeauErreur);
  return false;
}

}  // namespace

// IDM_FORM_FSE.
void formater(int64_t fenetre, CodeCommande) {
  if ((Mode_KOB & kModeCommandeHote) != 0 && (Mode_KOB & kBitFormatage) != 0) {
    CodeCommande autre = 0;
    switch (szParam_KOB[0]) {
      case 'D': case 'X': case 'I': autre = 66; break;
      case 'E': case 'J': autre = 65; break;
      case 'T': autre = 965; break;
      default: break;
    }
    if (autre != 0) {
      PosterMessage(fenetre, autre, 2);
      return;
    }
  }
  if (ZoneFacture.capacite == 0) {
    rapporter(fenetre, "Il faut préparer des actes"_w1252.c_str(),
              "Erreur de définition des actes"_w1252.c_str(), "Fonction Korum");
    AfficherChampPanneau(fenetre, kChampFacture1, "");
    AfficherChampPanneau(fenetre, kChampFacture2, "");
    return;
  }
  formater_facture(fenetre);
  // Whatever the path: the workspace lock released and the invoice zone emptied.
  lever_verrou();
  vider_facture();
}

// IDM_SECU_FSE.
void securiser(int64_t fenetre, CodeCommande) {
  if (!garde_securisation(fenetre)) return;
  message(fenetre, "Sécurisation FSE et/ou DRE en cours..."_w1252.c_str());
  poser_verrou();
  securiser_facture(fenetre, false);
  lever_verrou();
  Mode_KOB &= ~kBitFormatage;
  KOB_Retour(fenetre, '=', "", Chemin_ProfilPrincipal());
}

// IDM_SECU_FSE_BATCH: every desynchronised invoice in turn; a failure ends the run.
void securiser_lot(int64_t fenetre, CodeCommande) {
  if (!garde_securisation(fenetre)) return;
  journal_lot(fenetre, "start");
  message(fenetre, "Sécurisation FSE et/ou DRE en cours..."_w1252.c_str());
  char identifiant[64] = {};
  while (services().Securisation_FactureDesynchroSuivante(identifiant, sizeof identifiant) != 0) {
    journal_lot(fenetre, "loop");
    poser_verrou();
    journal_lot(fenetre, "loop fse", identifiant);
    const bool signee = securiser_facture(fenetre, true);
    lever_verrou();
    if (!signee) break;
  }
  journal_lot(fenetre, "end");
  Mode_KOB &= ~kBitFormatage;
  KOB_Retour(fenetre, '=', "", Chemin_ProfilPrincipal());
}

}  // namespace commandes_facture
