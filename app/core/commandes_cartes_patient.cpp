// The patient card commands: the card read (45), the definition from the OB flux (46), the
// patient of a stored invoice (50), the beneficiary rank (87), and the patient zones built from
// a card output.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commandes_cartes_interne.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "etat_cartes.h"
#include "fenetres_texte.h"
#include "messages_postes.h"
#include "profils.h"
#include "ressources.h"
#include "retour.h"
#include "simulation.h"
#include "zones_facture.h"

using namespace thelvane::cp1252;
using namespace cartes;

namespace {

// The patient read in operating mode 'T' tries once more (queued) before reporting a missing
// card: 0 before the first try, kEssaiRepris while the second is pending.
constexpr int32_t kEssaiRepris = 999;
struct EtatPatient {
  int32_t essai = 0;
};
EtatPatient& etat() {
  static EtatPatient e;
  return e;
}

// Built-in edition options these commands read.
constexpr int32_t kOptionParametreH = 48;
constexpr int32_t kOptionModeI = 26;
constexpr int32_t kOptionADRi = 53;

const char* const kTitreLectureOrbile = "Erreur en lecture de carte Orbile";
const char* const kErreurLectureOrbile = "Erreur lecture carte Orbile, vérifiez et recommencez"_w1252.c_str();
const char* const kErreurDefinitionPatient =
    "Erreur définition d'un patient, vérifiez et recommencez"_w1252.c_str();
const char* const kTitreDefinitionPatient = "Définition d'un patient"_w1252.c_str();
const char* const kPatientDefini = "Patient défini, créez les actes puis la FSE..."_w1252.c_str();

bool allouer(ZoneGroupes& zone, uint64_t capacite) {
  Commande_LibererZone(zone);
  void* z = nullptr;
  if (capacite == 0 || Appel_KOB_AllouerZoneMem(&z, capacite) != 0 || z == nullptr) return false;
  zone.donnees = static_cast<uint8_t*>(z);
  zone.capacite = capacite;
  return true;
}

bool patient_present() { return ZoneCartePatient.utilise != 0 && ZoneDroitsPatient.utilise != 0; }

void marquer_reelle(int32_t reelle) {
  ZoneCartePatient.carte_reelle = reelle;
  ZoneDroitsPatient.carte_reelle = reelle;
  CartePatientReelle = reelle;
}

// Patient.par for the current zones. False when the writer refused the card (a closed régime,
// an organism the table does not know): it has shown why, and the command ends on that failure
// instead of reporting a patient that host programs cannot read.
bool ecrire_patient_par(int64_t fenetre) {
  return services().EcrirePatientPar(fenetre, ZoneCartePatient.donnees, ZoneCartePatient.utilise,
                                     ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) == 0;
}

// The patient refused by the flux writer: zones released, the patient light and line in error.
void patient_refuse(int64_t fenetre) {
  liberer_patient(fenetre);
  ligne_erreur(fenetre, kErreurDefinitionPatient);
  lumiere(fenetre, kPanneauPatient, 2);
}

void tracer_zone(const char* format, const ZoneGroupes& zone) {
  tracer(format, static_cast<unsigned>(zone.utilise));
  KOB_Trace_zone(Fen_Trace(), zone.donnees, zone.utilise);
}

// The patient zones from a card output (or the patient record of a stored invoice); false
// when reported (allocation, no data in either layout).
bool zones_depuis_sortie(int64_t fenetre, const uint8_t* sortie, uint64_t n, uint16_t statut) {
  const int32_t r = ZonesPatient_DepuisSortie(sortie, n, statut, ZoneCartePatient, ZoneDroitsPatient);
  if (r == 1) {
    KOB_Err_Message(fenetre, "Erreur allocation OB ou OBD", "Fonction Korum", kDrapeauErreur);
    lumiere(fenetre, kPanneauPatient, 2);
    return false;
  }
  if (r == 2) {
    KOB_Err_Message(fenetre, "Erreur interne de structure Orbile",
                    "Fonction Korum obsolète"_w1252.c_str(), kDrapeauErreur);
    ligne_erreur(fenetre, kErreurLectureOrbile);
    lumiere(fenetre, kPanneauPatient, 2);
    return false;
  }
  return true;
}

// The patient definition's reference date, stored with the dates of Patient.par. False
// (reported as a failed definition) when it cannot be set.
bool date_reference(int64_t fenetre, char* date) {
  char ressource_ps[kTailleRessource] = {};
  char ressource_lecteur[kTailleRessource] = {};
  if (services().DefinirDateLecture(LireCasSimulation(), ressource_ps, ressource_lecteur, date,
                                    0) == 0)
    return true;
  echec(fenetre, kPanneauPatient, kErreurDefinitionPatient, kTitreDefinitionPatient);
  return false;
}

bool sans_carte(uint16_t r) {
  return r == kSansCarte || r == kCarteOrbileAbsente || r == kNonOuvert || r == kCarteInutilisable;
}

void lecture_orbile_en_erreur(int64_t fenetre, uint16_t resultat) {
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "ERREUR");
  ligne_erreur(fenetre, kErreurLectureOrbile);
  KOB_Err_Code(fenetre, resultat);
  lumiere(fenetre, kPanneauPatient, 2);
}

// Step 11 of the read: a read that did not give a patient. True when the command goes on
// (the result counts as a success); `reprise` set when the read was queued again.
bool resultat_orbile(int64_t fenetre, uint16_t resultat, bool* reprise) {
  if (resultat == 0) return true;
  if ((resultat == kCarteCPSAbsente || resultat == kCarteIncomplete) && mode_parmi("IG"))
    return true;
  if (commande_hote() && bit(kBitLireOrbile) && resultat == parametre_nombre("Erreur_OB", 0)) {
    effacer_bit(kBitLireOrbile | kBitSansSelection);
    AfficherChampPanneau(fenetre, kChampEffacer, "");
    // Expected, so nothing is reported; the host that asked still learns the card was not read.
    Retour_NoterEchec("Erreur lecture carte Orbile");
    return false;
  }
  if (sans_carte(resultat) && mode_parmi("GIM") && std::strchr(szParam_KOB, 'W') == nullptr) {
    executer(fenetre, kLirePatient);
    return false;
  }
  if (sans_carte(resultat) && LettreModeFonctionnement() == 'T') {
    if (etat().essai == 0) {
      if (fichier_interface("OB.par") || fichier_interface("OBActes.par")) {
        executer(fenetre, kLirePatient);
      } else {
        etat().essai = kEssaiRepris;
        *reprise = true;
        PosterMessage(fenetre, kLireOrbile, 2);
      }
      return false;
    }
    etat().essai = 0;
  }
  lecture_orbile_en_erreur(fenetre, resultat);
  return false;
}

// Step 12: the read in unsecured modes is said, and the zones built.
bool orbile_lue(int64_t fenetre, const uint8_t* sortie, uint64_t n, uint16_t resultat) {
  if (!bit(kBitLireOrbile) && !bit(kBitSansSelection) && ZonePS.utilise != 0 &&
      (mode_parmi("GM") ||
       (LettreModeFonctionnement() == 'I' && Ressource_Existe(kOptionModeI) == 0)))
    ErreursKOB_CapturerSignalement(
        fenetre,
        "Lecture d'une carte Orbile en mode non sécurisé, dégradé ou KORUM sans Orbile"_w1252.c_str(),
        "Avertissement", kDrapeauAvertissement, 1);
  if (LettreModeFonctionnement() == 'T' && etat().essai == kEssaiRepris) etat().essai = 0;
  KOB_Trace_zone(Fen_Trace(), sortie, n);
  if (!zones_depuis_sortie(fenetre, sortie, n, resultat)) return false;
  marquer_reelle(1);
  tracer_zone("\nLire Carte ORBILE (taille = %u)", ZoneCartePatient);
  tracer_zone("\nLire Droit ORBILE (taille = %u)", ZoneDroitsPatient);
  return true;
}

// Step 13: the beneficiary chosen and Patient.par written. False when none was chosen.
bool beneficiaire_choisi(int64_t fenetre) {
  TerminerFacture();
  if (!bit(kBitSansSelection) &&
      services().SelectionnerBeneficiaire(fenetre, ZoneCartePatient.donnees,
                                          ZoneCartePatient.utilise, 1) != 0) {
    liberer_patient(fenetre);
    echec(fenetre, kPanneauPatient, "Carte Orbile non lue", kTitreLectureOrbile);
    return false;
  }
  if (!ecrire_patient_par(fenetre)) {
    patient_refuse(fenetre);
    return false;
  }
  ligne_message(fenetre, "Carte Orbile lue, créez les actes puis la FSE..."_w1252.c_str());
  lumiere(fenetre, kPanneauPatient, 1);
  return true;
}

// Steps 1 to 5 of IDM_LIRE_ORB: what the parameter asks before a read. True when the command
// ends there.
bool orbile_sans_lecture(int64_t fenetre) {
  if (EOB_ModeActif() != 0 && EOB_SessionValide() != 0) {
    services().ECarte_ContexteAuthentification(fenetre);
    services().ECarte_LibererReponse();
  }
  if (Ressource_Existe(kOptionParametreH) != 0 && szParam_KOB[0] == 'H') szParam_KOB[0] = 'V';
  if (std::strcmp(szParam_KOB, "Q") == 0 && !parametre("Scanner_Host", "").empty()) {
    executer(fenetre, kQrCode);
    return true;
  }
  if (bit(kBitLireOrbile)) {
    std::string nom;
    const std::size_t marque = ParametreCartes_Fichier(szParam_KOB, "/OB_", &nom);
    if (marque != std::string::npos) {
      szParam_KOB[marque] = '\0';
      if (nom.empty()) {
        ligne_erreur(fenetre, kErreurLectureOrbile);
        KOB_Err_Message(fenetre, "Nom de fichier patient incorrect",
                        "Erreur technique de données"_w1252.c_str(), kDrapeauErreur);
        return true;
      }
      services().Patient_SelectionnerFichier(nom.c_str());
      CarteDepuisFichier = 1;
    }
    if (szParam_KOB[0] == 'M' && mode_parmi("GIM")) {
      if (fichier_interface("OB.par") || fichier_interface("OB.xml")) {
        executer(fenetre, kLirePatient);
      } else {
        KOB_Err_Message(fenetre, "Flux d'entrée OB non fourni"_w1252.c_str(),
                        "Erreur technique de données"_w1252.c_str(), kDrapeauErreur);
        ligne_erreur(fenetre, "Erreur lecture carte Orbile");
      }
      return true;
    }
  }
  const bool ob = bit(kBitLireOrbile);
  const bool sans_selection = bit(kBitSansSelection);
  if (szParam_KOB[0] == 'F' && (ob || sans_selection)) {
    executer(fenetre, kOBHist);
    return true;
  }
  if (szParam_KOB[0] == 'E' && ob && sans_selection) {
    executer(fenetre, kCommande47);
    return true;
  }
  return false;
}

// The rank of "Patient.par" after the re-read of a stored invoice's patient: its record holds
// the invoice's beneficiary alone.
constexpr int32_t kRangFacture = 1;

}  // namespace

namespace cartes {

void liberer_patient(int64_t fenetre) {
  Commande_LibererZone(ZoneCartePatient);
  Commande_LibererZone(ZoneDroitsPatient);
  AfficherChampPanneau(fenetre, kChampPatient, "");
  AfficherChampPanneau(fenetre, kChampFacture, "");
}

std::string texte_beneficiaire() {
  char t[128] = {};
  services().TexteBeneficiaire(ZoneCartePatient.donnees, ZoneCartePatient.utilise, 0, t,
                               sizeof t);
  return std::string(t, strnlen(t, sizeof t));
}

void repondre_patient(int64_t fenetre) {
  effacer_bit(kBitLireOrbile);
  char lettre = 'V';
  if (bit(kBitSansSelection)) {
    effacer_bit(kBitSansSelection);
    lettre = 'W';
  }
  repondre(fenetre, lettre, texte_beneficiaire());
}

void teleservices_automatiques(int64_t fenetre, bool tous) {
  const ServicesCommandesCartes& s = services();
  auto automatique = [](const char* section, int defaut) {
    return Ini_LireOuiNon(section, "Automatique", defaut, profil()) != 0;
  };
  if (tous) {
    if (automatique("IMTi", 0)) executer(fenetre, kIMTi);
    if (automatique("INSi", 0))
      s.INSi_RequetePatient(fenetre);
    else
      s.INSi_EffacerReponse();
    if (automatique("ALDi", 0))
      s.ALDi_RequeteAutomatique(fenetre);
    else
      s.ALDi_EffacerReponse();
  }
  // The request decides itself whether one is due (reference date, same-day answer).
  if (automatique("ADRi", Ressource_Existe(kOptionADRi)) && s.ADRi_EnCours() == 0)
    s.ADRi_Requete(fenetre, 0);
}

// IDM_LIRE_ORB (45).
void lire_orbile(int64_t fenetre, CodeCommande) {
  MasqueParametre masque;
  if (orbile_sans_lecture(fenetre)) return;
  if (ZonePS.utilise == 0 && !mode_parmi("GI")) {
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "ERREUR");
    ligne_erreur(fenetre, "Il faut avoir lu la carte PS");
    KOB_Err_MessageCode(fenetre, 0x1000, "Carte CPS non lue", kTitreLectureOrbile,
                        kDrapeauErreur);
    return;
  }
  if (KOB_Pret() == 0) {
    ligne_erreur(fenetre, "Module non prêt, attendre et recommencez"_w1252.c_str());
    effacer_bit(kBitLireOrbile);
    repondre(fenetre, 'E', "Module non prêt"_w1252.c_str());
    return;
  }
  CodeLecture code;
  if (bit(kBitLireOrbile)) code.definir(szParam_KOB, false);
  liberer_patient(fenetre);
  ligne_message(fenetre, "Lecture carte Orbile en cours...");

  char date[16] = {};
  std::snprintf(date, sizeof date, "%s", ParametreCartes_Date(szParam_KOB).c_str());
  char ressource_ps[kTailleRessource] = {};
  char ressource_lecteur[kTailleRessource] = {};
  const int32_t cas = Simulation_Cas().ob;
  const int32_t defini = services().DefinirDateLecture(cas, ressource_ps, ressource_lecteur, date, 0);
  tracer("DLG Lire Droits Carte ORBILE (cas %u) = %X", static_cast<unsigned>(cas),
         static_cast<unsigned>(defini));
  tracer("\nRessourcePS : %s\nRessourceLecteur : %s\nCode porteur : %s", ressource_ps,
         ressource_lecteur, code.trace());
  tracer_texte("\nDate de référence: "_w1252.c_str());
  tracer_texte(date);
  if (defini != 0) {
    echec(fenetre, kPanneauPatient, kErreurLectureOrbile, kTitreLectureOrbile);
  } else {
    uint8_t* sortie = nullptr;
    uint64_t n = 0;
    const uint16_t resultat = Appel_KOB_LireDroitsOrbile(ressource_ps, ressource_lecteur,
                                                         code.donnees(), date, &sortie, &n);
    code.vider();
    tracer("\nLire Droits Carte ORBILE = %X  (taille = %u)", static_cast<unsigned>(resultat),
           static_cast<unsigned>(n));
    const bool lu = resultat_orbile(fenetre, resultat, &masque.garder) &&
                    orbile_lue(fenetre, sortie, n, resultat) && beneficiaire_choisi(fenetre);
    if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
    if (lu) {
      if (!bit(kBitSansSelection) && patient_present()) teleservices_automatiques(fenetre, true);
      repondre_patient(fenetre);
    }
  }
}

// IDM_LIRE_PATIENT (46).
void lire_patient(int64_t fenetre, CodeCommande) {
  liberer_patient(fenetre);
  ligne_message(fenetre, "Définition d'un patient en cours..."_w1252.c_str());
  const char* marque = std::strstr(szParam_KOB, "/R");
  if (std::strlen(szParam_KOB) > 9 && marque != nullptr) {
    char date[16] = {};
    std::snprintf(date, sizeof date, "%s", ParametreCartes_Date(marque).c_str());
    if (date[0] != '\0' && !date_reference(fenetre, date)) return;
  }
  uint8_t* sortie = nullptr;
  uint64_t n = 0;
  const int32_t r = services().Patient_DefinirDepuisFlux(fenetre, &sortie, &n);
  tracer("\nOB_init = %X  (taille = %u)", static_cast<unsigned>(r), static_cast<unsigned>(n));
  bool defini = false;
  if (r == 0 && n != 0 && allouer(ZoneCartePatient, n) && allouer(ZoneDroitsPatient, 3 * n)) {
    std::memcpy(ZoneCartePatient.donnees, sortie, n);
    ZoneCartePatient.utilise = n;
    ZoneDroitsPatient.utilise =
        ConvertirPatientEnZoneCarte(ZoneDroitsPatient.donnees, ZoneDroitsPatient.capacite,
                                    ZoneCartePatient.donnees, ZoneCartePatient.utilise);
    tracer_zone("\nOrbile_to_Droits140 (taille = %u)", ZoneDroitsPatient);
    defini = ZoneDroitsPatient.utilise != 0;
  }
  if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
  if (!defini) {
    liberer_patient(fenetre);
    echec(fenetre, kPanneauPatient, kErreurDefinitionPatient, kTitreDefinitionPatient);
    return;
  }
  marquer_reelle(0);
  if (services().ADRi_EnCours() == 0) TerminerFacture();
  if (!ecrire_patient_par(fenetre)) {
    patient_refuse(fenetre);
    return;
  }
  ligne_message(fenetre, kPatientDefini);
  lumiere(fenetre, kPanneauPatient, 1);
  if (!bit(kBitSansSelection)) teleservices_automatiques(fenetre, false);
  repondre_patient(fenetre);
}

// IDM_OB_HIST (50): the patient of a stored invoice, in the degraded modes. A host reaches it
// through a patient read ('F'), and awaits that read's answer: 'V' or 'W', as the definition.
void relire_patient_facture(int64_t fenetre, CodeCommande) {
  if (LettreModeFonctionnement() == 'S') {
    ligne_erreur(fenetre, "Il faut utiliser un mode dégradé"_w1252.c_str());
    KOB_Err_Message(fenetre, "Mode de fonctionnement incorrect - utiliser un mode dégradé"_w1252.c_str(),
                    "Relecture donnée Orbile"_w1252.c_str(), kDrapeauErreur);
    return;
  }
  ligne_message(fenetre, "Relecture d'un patient en cours...");
  uint8_t* sortie = nullptr;
  uint64_t n = 0;
  const int32_t r = services().Facture_RelirePatient(fenetre, &sortie, &n);
  tracer("\nOB_Hist = %X  (taille = %u)", static_cast<unsigned>(r), static_cast<unsigned>(n));
  bool relu = false;
  if (r == 0) {
    relu = zones_depuis_sortie(fenetre, sortie, n, 0);
    if (relu) tracer_zone("\nOB_Hist - format Lire Carte ORBILE (taille = %u)", ZoneCartePatient);
  } else {
    echec(fenetre, kPanneauPatient, kErreurDefinitionPatient, "Relecture patient");
  }
  if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
  if (!relu) return;
  marquer_reelle(0);
  services().DefinirRangBeneficiaire(fenetre, ZoneCartePatient.donnees, ZoneCartePatient.utilise,
                                     kRangFacture);
  if (!ecrire_patient_par(fenetre)) {
    patient_refuse(fenetre);
    return;
  }
  services().Facture_RechargerActes(fenetre);
  teleservices_automatiques(fenetre, false);
  ligne_message(fenetre, kPatientDefini);
  lumiere(fenetre, kPanneauPatient, 1);
  repondre_patient(fenetre);
}

// IDM_SELE_ORB_RNK (87): the rank given by a host program (interaction bit 0x80000), else the
// beneficiary the user chooses. The host awaits an answer that no later step gives: 'K', with
// no text.
void selectionner_rang(int64_t fenetre, CodeCommande) {
  const char* titre = "Sélection de rang"_w1252.c_str();
  const bool par_parametre = commande_hote() && bit(kBitRang);
  if (par_parametre) {
    const std::size_t n = strnlen(szParam_KOB, kTailleParamKOB);
    bool nombre = n != 0 && n <= 4;
    for (std::size_t i = 0; nombre && i < n; ++i)
      nombre = std::isdigit(static_cast<unsigned char>(szParam_KOB[i])) != 0;
    if (!nombre) {
      ligne_erreur(fenetre, "Valeur de rang incorrecte");
      KOB_Err_Message(fenetre, "Valeur de rang incorrecte", titre, kDrapeauErreur);
      return;
    }
  }
  if (Garde_Patient(fenetre, titre) == 0) return;
  if (par_parametre) {
    services().DefinirRangBeneficiaire(fenetre, ZoneCartePatient.donnees,
                                       ZoneCartePatient.utilise, std::atoi(szParam_KOB));
  } else if (services().SelectionnerBeneficiaire(fenetre, ZoneCartePatient.donnees,
                                                 ZoneCartePatient.utilise, 1) != 0) {
    return;
  }
  if (!ecrire_patient_par(fenetre)) return;
  TerminerFacture();
  teleservices_automatiques(fenetre, true);
  effacer_bit(kBitRang);
  repondre(fenetre, 'K', "");
}

}  // namespace cartes

int32_t ZonesPatient_DepuisSortie(const uint8_t* sortie, uint64_t n, uint16_t statut,
                                  ZoneGroupes& carte, ZoneGroupes& droits) {
  if (!allouer(carte, n) || !allouer(droits, 2 * n)) {
    Commande_LibererZone(carte);
    Commande_LibererZone(droits);
    return n == 0 ? 2 : 1;
  }
  carte.utilise = ConvertirZoneCarteEnPatient(carte.donnees, carte.capacite, sortie, n);
  if (carte.utilise != 0) {
    // The card layout as read; a card that answered without its coverage periods gets empty
    // ones, so that every beneficiary reads alike.
    std::memcpy(droits.donnees, sortie, n);
    droits.utilise = n;
    if (statut == kCarteCPSAbsente || statut == kCarteIncomplete)
      droits.utilise = ZoneCarte_AjouterGroupes106(droits.donnees, droits.capacite, n);
  } else {
    carte.utilise = ConvertirZoneCompacteEnPatient(carte.donnees, carte.capacite, sortie, n);
    droits.utilise = ConvertirZoneCompacteEnZoneCarte(droits.donnees, droits.capacite, sortie, n);
  }
  if (carte.utilise == 0 || droits.utilise == 0) {
    Commande_LibererZone(carte);
    Commande_LibererZone(droits);
    return 2;
  }
  return 0;
}

void CommandesCartes_ReinitialiserPourTests() { etat() = EtatPatient{}; }
