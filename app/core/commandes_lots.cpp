// The chain commands: batches (67), B2 files (68), acknowledgements (69), NOEMIE returns (70)
// and the whole chain in one command (96); the services these commands call, and what the
// three units share.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "code_porteur_garde.h"
#include "commandes_lots_interne.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "lecteurs_pcsc.h"
#include "messages_postes.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "retour.h"
#include "services_installables.h"
#include "verrous.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

// Status of a batch whose parameter spans do not fit their zone: the frame's "too few output
// blocks".
constexpr uint16_t kStatutParametresTropLongs = 0xF801;
// Results of the batch signing that tell the installed libraries do not suit the kind of practice:
// 0xB00F met by a practitioner in private practice, 0xA004 by a health centre.
constexpr uint16_t kStatutBibliothequeLiberale = 0xB00F;
constexpr uint16_t kStatutBibliothequeCentreSante = 0xA004;
constexpr int32_t kEchec = 1;
// The translation's answer to a return that is no batch acknowledgement.
constexpr uint16_t kStatutNonARLLot = 0xFD01;
// ARL_TraiterResultat's answer, before the translation, for an empty acknowledgement file.
constexpr int32_t kARLVide = 2;

// Groups bounding the two spans of the batch-parameter zone (the second of each pair when the
// first is absent).
constexpr int32_t kDebutEntree[] = {87, 7};
constexpr int32_t kFinEntree[] = {89, 9};
constexpr int32_t kDebutSortie[] = {90, 10};
constexpr int32_t kFinSortie[] = {91, 11};

constexpr std::size_t kTailleRessource = 64;
constexpr std::size_t kTailleCode = 5;

// ----------------------------------------------------------------------------------------------
// Services: the batches and transmission, returns and history subsystems are not built yet.

void non_disponible(const char* membre) {
  char nom[96];
  std::snprintf(nom, sizeof nom, "CommandesLots.%s", membre);
  Service_NonDisponible(nom);
}

int32_t lot_suivant_repli(int32_t, int64_t, const char*, const char*, const char*, uint8_t**,
                          uint64_t*, int32_t*) {
  non_disponible("Lot_PreparerSuivant");
  return kEchec;
}
int32_t signature_repli(int64_t, const uint8_t*, uint64_t, char*, const uint8_t*, uint64_t,
                        uint8_t**, uint64_t*) {
  non_disponible("Lot_PreparerSignature");
  return kEchec;
}
int32_t lot_fichiers_repli(int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
  non_disponible("Lot_EcrireFichiers");
  return kEchec;
}
void lot_annuler_repli() { non_disponible("Lot_Annuler"); }
void lot_erreur_repli(int64_t, uint16_t, const uint8_t*, uint64_t) {
  non_disponible("Lot_EcrireErreur");
}
int32_t b2_suivant_repli(int32_t, int64_t, uint8_t**, uint64_t*, int32_t*) {
  non_disponible("FichierB2_PreparerSuivant");
  return kEchec;
}
int32_t b2_ecrire_repli(int64_t, const uint8_t*, uint64_t) {
  non_disponible("FichierB2_Ecrire");
  return kEchec;
}
void b2_erreur_repli(int64_t, uint16_t, const uint8_t*, uint64_t) {
  non_disponible("FichierB2_EcrireErreur");
}
int32_t demarrer_repli(int64_t, char) {
  non_disponible("Transmission_Demarrer");
  return kEchec;
}
// The fallbacks of the services that take only the window, one per member name.
template <const char* kNom>
int32_t fenetre_repli(int64_t) {
  non_disponible(kNom);
  return kEchec;
}
constexpr char kEnvois[] = "Transmission_TraiterEnvois";
constexpr char kRetours[] = "Courriers_TraiterRetours";
constexpr char kConventions[] = "Courriers_TraiterConventions";
constexpr char kAvis[] = "Courriers_TraiterAvis";
constexpr char kDeverrouiller[] = "Reception_DeverrouillerLots";
constexpr char kMisesAJour[] = "MisesAJour_Traiter";
constexpr char kFacturesAcquittees[] = "Purge_FacturesAcquittees";
constexpr char kLotsAcquittes[] = "Purge_LotsAcquittes";
constexpr char kDlgFactures[] = "Dlg_HistoriqueFactures";
constexpr char kWebFactures[] = "DlgWeb_HistoriqueFactures";
constexpr char kDlgLots[] = "Dlg_HistoriqueLots";
constexpr char kWebLots[] = "DlgWeb_HistoriqueLots";
constexpr char kDlgPaiements[] = "Dlg_HistoriquePaiements";
constexpr char kWebPaiements[] = "DlgWeb_HistoriquePaiements";
// The windows answer 1 when shown: their failure value is 0.
template <const char* kNom>
int32_t fenetre_histo_repli(int64_t) {
  non_disponible(kNom);
  return 0;
}
template <const char* kNom>
int32_t dossier_repli(int64_t, const char*) {
  non_disponible(kNom);
  return kEchec;
}
constexpr char kReconstruire[] = "Historique_Reconstruire";
constexpr char kChargerFactures[] = "HistoriqueFactures_Charger";
constexpr char kChargerLots[] = "HistoriqueLots_Charger";
constexpr char kChargerPaiements[] = "HistoriquePaiements_Charger";
constexpr char kExporter[] = "Historique_ExporterCSV";

int32_t arl_nombre_repli() {
  non_disponible("ARL_NombreNonTraites");
  return 0;
}
int32_t arl_suivant_repli(int32_t, int64_t, int32_t, uint8_t**, uint64_t*, int32_t*) {
  non_disponible("ARL_Suivant");
  return kEchec;
}
int32_t arl_resultat_repli(int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
  non_disponible("ARL_TraiterResultat");
  return kEchec;
}
int32_t noemie_repli(int64_t, const uint8_t*, uint64_t) {
  non_disponible("NOEMIE_Vider");
  return kEchec;
}
void output_repli() { non_disponible("Resultat_EcrireOutput"); }
template <const char* kNom>
int32_t reconnaisseur_repli(int64_t, const uint8_t*, uint64_t) {
  non_disponible(kNom);
  return 1;
}
constexpr char kReclamation[] = "Reclamation_TraiterARL";
constexpr char kArlSCOR[] = "ArlSCOR_Traiter";
// Until the lot formation installs the health-centre test, the same rule: it has no other
// behaviour.
int32_t centre_sante_repli(int32_t n, const uint8_t* zone, uint64_t longueur) {
  return EstSituationCentreSante(n, zone, longueur);
}
// Without a decoder no error is known: the follow-up goes on.
int32_t decoder_erreurs_repli(int64_t) {
  non_disponible("Transmission_DecoderErreurs");
  return 0;
}
int32_t date_reception_repli() {
  non_disponible("Reception_EnregistrerDate");
  return kEchec;
}
int32_t lister_repli(int64_t, const char*, const char*) {
  non_disponible("Historique_Lister");
  return kEchec;
}
int32_t purge_repli(int64_t, const char*, const char*, int32_t) {
  non_disponible("Purge_Fichiers");
  return kEchec;
}

const ServicesCommandesLots kReplis{
    lot_suivant_repli,
    signature_repli,
    lot_fichiers_repli,
    lot_annuler_repli,
    lot_erreur_repli,
    b2_suivant_repli,
    b2_ecrire_repli,
    b2_erreur_repli,
    demarrer_repli,
    fenetre_repli<kEnvois>,
    fenetre_repli<kRetours>,
    fenetre_repli<kConventions>,
    fenetre_repli<kAvis>,
    fenetre_repli<kDeverrouiller>,
    fenetre_repli<kMisesAJour>,
    fenetre_repli<kFacturesAcquittees>,
    fenetre_repli<kLotsAcquittes>,
    arl_nombre_repli,
    arl_suivant_repli,
    arl_resultat_repli,
    noemie_repli,
    output_repli,
    lister_repli,
    dossier_repli<kReconstruire>,
    purge_repli,
    dossier_repli<kChargerFactures>,
    dossier_repli<kChargerLots>,
    dossier_repli<kChargerPaiements>,
    dossier_repli<kExporter>,
    fenetre_histo_repli<kDlgFactures>,
    fenetre_histo_repli<kWebFactures>,
    fenetre_histo_repli<kDlgLots>,
    fenetre_histo_repli<kWebLots>,
    fenetre_histo_repli<kDlgPaiements>,
    fenetre_histo_repli<kWebPaiements>,
    centre_sante_repli,
    reconnaisseur_repli<kReclamation>,
    reconnaisseur_repli<kArlSCOR>,
    decoder_erreurs_repli,
    date_reception_repli,
};

using thelvane::runtime::Service;
using S = ServicesCommandesLots;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "CommandesLots",
      kReplis,
      Service{"Lot_PreparerSuivant", &S::Lot_PreparerSuivant},
      Service{"Lot_PreparerSignature", &S::Lot_PreparerSignature},
      Service{"Lot_EcrireFichiers", &S::Lot_EcrireFichiers},
      Service{"Lot_Annuler", &S::Lot_Annuler},
      Service{"Lot_EcrireErreur", &S::Lot_EcrireErreur},
      Service{"FichierB2_PreparerSuivant", &S::FichierB2_PreparerSuivant},
      Service{"FichierB2_Ecrire", &S::FichierB2_Ecrire},
      Service{"FichierB2_EcrireErreur", &S::FichierB2_EcrireErreur},
      Service{"Transmission_Demarrer", &S::Transmission_Demarrer},
      Service{kEnvois, &S::Transmission_TraiterEnvois},
      Service{kRetours, &S::Courriers_TraiterRetours},
      Service{kConventions, &S::Courriers_TraiterConventions},
      Service{kAvis, &S::Courriers_TraiterAvis},
      Service{kDeverrouiller, &S::Reception_DeverrouillerLots},
      Service{kMisesAJour, &S::MisesAJour_Traiter},
      Service{kFacturesAcquittees, &S::Purge_FacturesAcquittees},
      Service{kLotsAcquittes, &S::Purge_LotsAcquittes},
      Service{"ARL_NombreNonTraites", &S::ARL_NombreNonTraites},
      Service{"ARL_Suivant", &S::ARL_Suivant},
      Service{"ARL_TraiterResultat", &S::ARL_TraiterResultat},
      Service{"NOEMIE_Vider", &S::NOEMIE_Vider},
      Service{"Resultat_EcrireOutput", &S::Resultat_EcrireOutput},
      Service{"Historique_Lister", &S::Historique_Lister},
      Service{kReconstruire, &S::Historique_Reconstruire},
      Service{"Purge_Fichiers", &S::Purge_Fichiers},
      Service{kChargerFactures, &S::HistoriqueFactures_Charger},
      Service{kChargerLots, &S::HistoriqueLots_Charger},
      Service{kChargerPaiements, &S::HistoriquePaiements_Charger},
      Service{kExporter, &S::Historique_ExporterCSV},
      Service{kDlgFactures, &S::Dlg_HistoriqueFactures},
      Service{kWebFactures, &S::DlgWeb_HistoriqueFactures},
      Service{kDlgLots, &S::Dlg_HistoriqueLots},
      Service{kWebLots, &S::DlgWeb_HistoriqueLots},
      Service{kDlgPaiements, &S::Dlg_HistoriquePaiements},
      Service{kWebPaiements, &S::DlgWeb_HistoriquePaiements},
      Service{"EstSituationCentreSante", &S::EstSituationCentreSante},
      Service{kReclamation, &S::Reclamation_TraiterARL},
      Service{kArlSCOR, &S::ArlSCOR_Traiter},
      Service{"Transmission_DecoderErreurs", &S::Transmission_DecoderErreurs},
      Service{"Reception_EnregistrerDate", &S::Reception_EnregistrerDate}};
  return f;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (famille(), true);

struct EtatLots {
  // Set while the end of receiving runs the acknowledgement translations itself.
  bool traduction_imbriquee = false;
};

EtatLots& etat() {
  static EtatLots e;
  return e;
}

// ----------------------------------------------------------------------------------------------
// Run helpers.

// The workspace locks of the invoice and batch directories, held for one batch formatting and
// released on every way out of it.
class VerrousLots {
 public:
  VerrousLots() = default;
  VerrousLots(const VerrousLots&) = delete;
  VerrousLots& operator=(const VerrousLots&) = delete;
  ~VerrousLots() { lever(); }

  // Both taken, or neither held; true when held.
  bool poser() {
    factures_ = lots::repertoire("FSE");
    lots_ = lots::repertoire("Lots");
    if (Verrou_Poser(factures_.c_str(), lots::profil()) == 0) return false;
    if (Verrou_Poser(lots_.c_str(), lots::profil()) == 0) {
      Verrou_Lever(factures_.c_str(), lots::profil());
      return false;
    }
    poses_ = true;
    return true;
  }
  void lever() {
    if (!poses_) return;
    Verrou_Lever(factures_.c_str(), lots::profil());
    Verrou_Lever(lots_.c_str(), lots::profil());
    poses_ = false;
  }

 private:
  bool poses_ = false;
  std::string factures_, lots_;
};

// The CPS card-holder code given by the host program, wiped when the run ends.
class CodePorteurLot {
 public:
  CodePorteurLot() {
    if (!lots::commande_hote() || (Mode_KOB & lots::kBitLots) == 0) return;
    if (szParam_KOB[0] == 'H') {
      code_[0] = 'L';
      return;
    }
    for (std::size_t i = 0;
         i + 1 < kTailleCode && std::isdigit(static_cast<unsigned char>(szParam_KOB[i])) != 0; ++i)
      code_[i] = szParam_KOB[i];
  }
  CodePorteurLot(const CodePorteurLot&) = delete;
  CodePorteurLot& operator=(const CodePorteurLot&) = delete;
  ~CodePorteurLot() {
    volatile char* p = code_;
    for (std::size_t i = 0; i < kTailleCode; ++i) p[i] = '\0';
  }
  const char* c_str() const { return code_; }
  // A cycle's later runs sign with the code its first run asked: the preparation handed it to
  // the card zones' keeper, never to the re-posted parameter.
  void completer_depuis_garde() {
    if (code_[0] == '\0') CodePorteur_Restituer(code_);
  }

 private:
  char code_[kTailleCode] = {};
};

struct Ressources {
  char ps[kTailleRessource] = {};
  char lecteur[kTailleRessource] = {};
  Ressources() {
    LireRessourcePS(ps, sizeof ps, lots::profil());
    LireRessourceLecteur(lecteur, sizeof lecteur, lots::profil());
  }
};

void effacer_bit(uint64_t bit) { Mode_KOB &= ~bit; }

// The offset of the first group of the pair found in the zone; the used length when neither is.
uint64_t chercher(const int32_t (&groupes)[2], const uint8_t* zone, uint64_t longueur) {
  for (int32_t g : groupes) {
    const uint64_t o = KOB_Find_struct(g, 1, zone, longueur);
    if (o < longueur) return o;
  }
  return longueur;
}

struct Etendue {
  const uint8_t* debut;
  uint64_t longueur;
};

Etendue etendue(const uint8_t* zone, uint64_t longueur, const int32_t (&debut)[2],
                const int32_t (&fin)[2]) {
  if (zone == nullptr) return {nullptr, 0};
  const uint64_t d = chercher(debut, zone, longueur);
  const uint64_t f = chercher(fin, zone, longueur);
  return {zone + d, KOB_Zone_span(longueur, d, f)};
}

// ----------------------------------------------------------------------------------------------
// IDM_FORM_LOT (67): one batch per run.

const char* titre_lots() { return "Formatage des lots"; }

// A batch the framework refused (formatting or signature): the health-centre results name the
// library installed for the wrong kind of practice; any other result is reported by code, with
// the call's input as context, and the batch's error record is written.
void echec_lot(int64_t fenetre, uint16_t statut, const lots::ZoneKob& entree,
               const lots::ZoneKob& sortie) {
  const ServicesCommandesLots& s = lots_services();
  lots::erreur(fenetre, "Erreur formatage lot, vérifiez et recommencez"_w1252.c_str());
  const int32_t situation =
      static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, lots::profil()));
  const bool centre = s.EstSituationCentreSante(situation, ZonePS.donnees, ZonePS.utilise) != 0;
  if (statut == kStatutBibliothequeLiberale && !centre) {
    lots::rapport(
        fenetre,
        "Librairies installées incorrectes dans le cas d'une activité libérale"_w1252.c_str(),
        "Erreur de configuration sur le poste");
  } else if (statut == kStatutBibliothequeCentreSante && centre) {
    lots::rapport(
        fenetre, "Librairies installées incorrectes dans le cas d'un Centre de Santé"_w1252.c_str(),
        "Erreur de configuration sur le poste");
  } else {
    KOB_Err_Contexte(entree.donnees, entree.longueur);
    KOB_Err_Code(fenetre, statut);
    s.Lot_EcrireErreur(fenetre, statut, sortie.donnees, sortie.longueur);
  }
}

void formater_lot(int64_t fenetre, CodeCommande) {
  const ServicesCommandesLots& s = lots_services();
  if (Garde_CartePS_B(fenetre, titre_lots()) == 0) return;
  lots::message(fenetre, "Formatage lot en cours...");

  VerrousLots verrous;
  if (!lots::parametre_oui("Fast_lock") && !verrous.poser()) {
    // Another workstation holds the folders: no batch is formed beside its work.
    lots::erreur(fenetre, "Formatage lot impossible, vérifiez et recommencez"_w1252.c_str());
    effacer_bit(lots::kBitLots);
    return;
  }

  CodePorteurLot code;
  const Ressources ressources;
  const int32_t cas = LireCasSimulation();
  lots::ZoneKob entree;
  int32_t fin = 0;
  const int32_t prepare =
      s.Lot_PreparerSuivant(cas, fenetre, ressources.ps, ressources.lecteur, code.c_str(),
                            &entree.donnees, &entree.longueur, &fin);
  lots::tracer("\nDLG Formater Lot (cas %u) = %X  (taille = %u)", static_cast<unsigned>(cas),
               static_cast<unsigned>(prepare), static_cast<unsigned>(entree.longueur));
  if (prepare != 0) {
    lots::erreur(fenetre, "Formatage lot impossible, vérifiez et recommencez"_w1252.c_str());
    effacer_bit(lots::kBitLots);
    return;
  }

  if (fin != 0) {
    lots::message(fenetre, "Fin du formatage des lots");
    verrous.lever();
    if (!lots::commande_hote() && Ini_LireOuiNon("SCOR", "Automatique", 0, lots::profil()) == 1)
      lots::poster(fenetre, 603, lots::kModeDiffere);
    effacer_bit(lots::kBitLots);
    if ((Mode_KOB & lots::kBitFichiers) != 0)
      lots::poster(fenetre, 68, lots::kModeDiffere);
    else
      lots::repondre(fenetre, 'L');
    return;
  }

  Mode_KOB |= lots::kBitLots;
  code.completer_depuis_garde();
  lots::ZoneKob sortie;
  uint16_t statut =
      Appel_KOB_FormaterLot(entree.donnees, entree.longueur, &sortie.donnees, &sortie.longueur);
  lots::tracer("\nFormater Lot = %X  (taille = %u)", statut,
               static_cast<unsigned>(sortie.longueur));

  uint8_t parametres[kTailleParametresLot] = {};
  uint64_t longueur_parametres = 0;
  lots::ZoneKob signature;
  lots::ZoneKob signe;
  // The step that failed; the framework's refusals name the input of their call.
  enum class Echec { aucun, formatage, parametres, preparation, signature } echec = Echec::aucun;
  if (statut != 0) echec = Echec::formatage;
  if (echec == Echec::aucun) {
    statut =
        Lot_ConstruireParametres(entree.donnees, entree.longueur, sortie.donnees, sortie.longueur,
                                 parametres, sizeof parametres, &longueur_parametres);
    lots::tracer("\nParamètres Lot = %X  (taille = %u)"_w1252.c_str(), statut,
                 static_cast<unsigned>(longueur_parametres));
    if (statut != 0) echec = Echec::parametres;
  }
  char situation = '1';
  if (echec == Echec::aucun) {
    const int32_t r =
        s.Lot_PreparerSignature(fenetre, sortie.donnees, sortie.longueur, &situation, parametres,
                                longueur_parametres, &signature.donnees, &signature.longueur);
    lots::tracer("\nDLG Sign Formater Lot = %X  (taille = %u)", static_cast<unsigned>(r),
                 static_cast<unsigned>(signature.longueur));
    if (r != 0) echec = Echec::preparation;
  }
  if (echec == Echec::aucun) {
    statut = Appel_KOB_SignerLotCPS(ressources.ps, ressources.lecteur, code.c_str(), situation,
                                    signature.donnees, signature.longueur, &signe.donnees,
                                    &signe.longueur);
    lots::tracer("\nSigner Lot CPS = %X  (taille = %u)", statut,
                 static_cast<unsigned>(signe.longueur));
    if (statut != 0) echec = Echec::signature;
  }

  bool enregistre = false;
  switch (echec) {
    case Echec::aucun:
      lots::message(fenetre, "Enregistrement lot...");
      if (s.Lot_EcrireFichiers(fenetre, parametres, longueur_parametres, signe.donnees,
                               signe.longueur) == 0) {
        lots::message(fenetre, "Lot formaté"_w1252.c_str());
        enregistre = true;
        break;
      }
      lots::erreur(fenetre, "Ecriture lot impossible, vérifiez et recommencez"_w1252.c_str());
      lots::rapport(fenetre, "Ecriture lot impossible", "Erreur système"_w1252.c_str());
      break;
    case Echec::formatage:
      echec_lot(fenetre, statut, entree, sortie);
      break;
    case Echec::signature:
      echec_lot(fenetre, statut, signature, sortie);
      break;
    case Echec::parametres:
      // The batch is sound; its data does not fit the parameter zone: no error record.
      lots::erreur(fenetre, "Erreur formatage lot, vérifiez et recommencez"_w1252.c_str());
      KOB_Err_MessageCode(fenetre, statut,
                          "Erreur formatage lot, vérifiez et recommencez"_w1252.c_str(),
                          titre_lots(), lots::kDrapeauErreur);
      break;
    case Echec::preparation:
      // The preparation reported its own error.
      lots::erreur(fenetre, "Erreur formatage lot, vérifiez et recommencez"_w1252.c_str());
      break;
  }
  if (!enregistre) {
    s.Lot_Annuler();
    effacer_bit(lots::kBitLots);
  }
  verrous.lever();
  if ((Mode_KOB & lots::kBitLots) != 0) lots::poster(fenetre, 67, lots::kModeDiffere);
}

// ----------------------------------------------------------------------------------------------
// IDM_FORM_FIC (68): one B2 file per run.

// Once the files are formatted: the transmission the bits ask for, else the host's answer.
void suite_transmission(int64_t fenetre, char lettre) {
  const bool emission = (Mode_KOB & lots::kBitEmission) != 0;
  const bool reception = (Mode_KOB & lots::kBitReception) != 0;
  if (emission && reception)
    lots::poster(fenetre, 92, lots::kModeDiffere);
  else if (emission)
    lots::poster(fenetre, 90, lots::kModeDiffere);
  else
    lots::repondre(fenetre, lettre);
}

void formater_fichier(int64_t fenetre, CodeCommande) {
  const ServicesCommandesLots& s = lots_services();
  if (Garde_CartePS_B(fenetre, "Formatage des fichiers") == 0) return;
  lots::message(fenetre, "Formatage fichier en cours...");
  const int32_t cas = LireCasSimulation();
  lots::ZoneKob entree;
  int32_t fin = 0;
  const int32_t prepare =
      s.FichierB2_PreparerSuivant(cas, fenetre, &entree.donnees, &entree.longueur, &fin);
  lots::tracer("\nDLG Formater fichier (cas %u) = %X  (taille = %u)", static_cast<unsigned>(cas),
               static_cast<unsigned>(prepare), static_cast<unsigned>(entree.longueur));
  if (prepare != 0) {
    lots::erreur(fenetre, "Formatage fichier impossible, vérifiez et recommencez"_w1252.c_str());
    // No report, as for the chain's other steps; a host waiting is answered the failure.
    Retour_NoterEchec("Formatage fichier impossible");
    effacer_bit(lots::kBitFichiers);
    return;
  }
  if (fin != 0) {
    lots::message(fenetre, "Fin du formatage des fichiers");
    effacer_bit(lots::kBitFichiers);
    suite_transmission(fenetre, 'F');
    return;
  }

  Mode_KOB |= lots::kBitFichiers;
  lots::ZoneKob sortie;
  const uint16_t statut =
      Appel_KOB_FormaterFichier(entree.donnees, entree.longueur, &sortie.donnees, &sortie.longueur);
  lots::tracer("\nFormater fichier = %X  (taille = %u)", statut,
               static_cast<unsigned>(sortie.longueur));
  if (statut == 0) {
    if (s.FichierB2_Ecrire(fenetre, sortie.donnees, sortie.longueur) == 0) {
      lots::message(fenetre, "Fichier formaté"_w1252.c_str());
    } else {
      lots::erreur(fenetre, "Ecriture fichier impossible, vérifiez et recommencez"_w1252.c_str());
      lots::rapport(fenetre, "Ecriture fichier impossible", "Erreur système"_w1252.c_str());
      effacer_bit(lots::kBitFichiers);
    }
  } else {
    lots::erreur(fenetre, "Erreur formatage fichier, vérifiez et recommencez"_w1252.c_str());
    KOB_Err_Contexte(entree.donnees, entree.longueur);
    KOB_Err_Code(fenetre, statut);
    s.FichierB2_EcrireErreur(fenetre, statut, entree.donnees, entree.longueur);
    effacer_bit(lots::kBitFichiers);
  }
  if ((Mode_KOB & lots::kBitFichiers) != 0) lots::poster(fenetre, 68, lots::kModeDiffere);
}

// ----------------------------------------------------------------------------------------------
// IDM_TRAD_ARL (69): one acknowledgement per run.

void traduire_arl(int64_t fenetre, CodeCommande) {
  const ServicesCommandesLots& s = lots_services();
  const bool imbriquee = etat().traduction_imbriquee;
  lots::message(fenetre, "Traduction des ARL en cours...");
  const int32_t cas = LireCasSimulation();
  lots::ZoneKob arl;
  int32_t fin = 0;
  const int32_t prepare = s.ARL_Suivant(cas, fenetre, 0, &arl.donnees, &arl.longueur, &fin);
  lots::tracer("\n\nDLG Traduire ARL (cas %u) = %X  (taille = %u)", static_cast<unsigned>(cas),
               static_cast<unsigned>(prepare), static_cast<unsigned>(arl.longueur));
  if (prepare != 0) {
    // The file stays waiting; the chain stops here so that it is not taken in a loop.
    lots::erreur(fenetre, "Traduction des ARL impossible, vérifiez et recommencez"_w1252.c_str());
    // No report (the file merely waits); a host waiting is answered the failure.
    Retour_NoterEchec("Traduction des ARL impossible");
    effacer_bit(lots::kBitARL);
    return;
  }
  if (fin != 0) {
    lots::message(fenetre, "Fin de la traduction des ARL");
    effacer_bit(lots::kBitARL);
    if (!imbriquee) suite_transmission(fenetre, 'T');
    return;
  }

  Mode_KOB |= lots::kBitARL;
  // An empty file is not translated: the service has warned, the file stays taken.
  const bool vide = s.ARL_TraiterResultat(fenetre, arl.donnees, arl.longueur, nullptr, 0) ==
                    kARLVide;
  lots::ZoneKob traduction;
  const uint16_t statut =
      vide ? 0
           : Appel_KOB_TraduireARL(arl.donnees, arl.longueur, &traduction.donnees,
                                   &traduction.longueur);
  lots::tracer("\n\nTraduire ARL = %X  (taille = %u)", statut,
               static_cast<unsigned>(traduction.longueur));
  bool resultat = false;
  if (statut == kStatutNonARLLot) {
    // Not a batch acknowledgement: a claim report's, or an attachment batch's, else an error.
    resultat = s.Reclamation_TraiterARL(fenetre, arl.donnees, arl.longueur) == 0 ||
               s.ArlSCOR_Traiter(fenetre, arl.donnees, arl.longueur) == 0;
  } else if (statut == 0 && traduction.longueur != 0) {
    resultat = s.ARL_TraiterResultat(fenetre, arl.donnees, arl.longueur, traduction.donnees,
                                     traduction.longueur) == 0;
    if (!resultat)
      lots::erreur(fenetre, "Décodage ARL impossible, vérifiez et recommencez"_w1252.c_str());
  }
  if (statut != 0 && !resultat) {
    // The report's own mode changes must not leak into the chain's bits.
    const uint64_t mode = Mode_KOB;
    KOB_Err_Code(fenetre, statut);
    Mode_KOB = mode;
  }
  if (resultat) {
    char affichage[8];
    GetPrivateProfileString("Fenêtre"_w1252.c_str(), "ARL", "S", affichage, sizeof affichage,
                            lots::profil());
    // The result window also appends what it shows to Output.par: written once either way.
    if (std::toupper(static_cast<unsigned char>(affichage[0])) == 'S') {
      Resultat_Afficher();
    } else {
      s.Resultat_EcrireOutput();
      Resultat_Effacer();
    }
  }
  if (!imbriquee && (Mode_KOB & lots::kBitARL) != 0) lots::poster(fenetre, 69, lots::kModeDiffere);
}

// ----------------------------------------------------------------------------------------------
// IDM_VID_NOEMIE (70): one NOEMIE return per run.

void vider_noemie(int64_t fenetre, CodeCommande) {
  const ServicesCommandesLots& s = lots_services();
  lots::message(fenetre, "Vidage NOEMIE en cours...");
  const int32_t cas = LireCasSimulation();
  lots::ZoneKob retour;
  int32_t fin = 0;
  if (s.ARL_Suivant(cas, fenetre, 1, &retour.donnees, &retour.longueur, &fin) != 0) {
    lots::erreur(
        fenetre,
        "Traduction des fichiers NOEMIE impossible, vérifiez et recommencez"_w1252.c_str());
    // No report (the return merely waits); a host waiting is answered the failure.
    Retour_NoterEchec("Traduction des fichiers NOEMIE impossible");
    effacer_bit(lots::kBitNOEMIE);
    return;
  }
  if (fin != 0) {
    lots::message(fenetre, "Fin du vidage NOEMIE");
    effacer_bit(lots::kBitNOEMIE);
    lots::repondre(fenetre, 'N');
    return;
  }
  Mode_KOB |= lots::kBitNOEMIE;
  // A statement that could not be decoded is taken all the same: the chain goes on with the
  // next one, and the run that finds none answers the caller.
  if (s.NOEMIE_Vider(fenetre, retour.donnees, retour.longueur) != 0)
    lots::erreur(fenetre, "Décodage NOEMIE impossible, vérifiez et recommencez"_w1252.c_str());
  if ((Mode_KOB & lots::kBitNOEMIE) != 0) lots::poster(fenetre, 70, lots::kModeDiffere);
  // The export follows every return taken, decoded or not.
  if (!lots::commande_hote() && lots::parametre_oui("Export_B2_RSP"))
    lots::poster(fenetre, 314, lots::kModeDiffere);
}

// ----------------------------------------------------------------------------------------------
// IDM_FORM_SEND (96).

void tout_formater(int64_t fenetre, CodeCommande) {
  if (lots::boite(fenetre, "Tout formater et télétransmettre ?"_w1252.c_str(), "Confirmer l'action",
                  thelvane::coquille::kBoiteQuestion | thelvane::coquille::kBoiteOuiNon) !=
      thelvane::coquille::kReponseOui)
    return;
  Mode_KOB |= lots::kBitLots | lots::kBitFichiers | lots::kBitEmission | lots::kBitReception |
              lots::kBitARL;
  szParam_KOB[0] = '\0';
  lots::poster(fenetre, 67, lots::kModeDiffere);
}

}  // namespace

// ----------------------------------------------------------------------------------------------

const ServicesCommandesLots& lots_services() { return famille().en_place(); }

ServicesCommandesLots CommandesLots_DefinirServices(const ServicesCommandesLots& services) {
  return famille().installer(services);
}

void CommandesLots_TraduireARLRestants(int64_t fenetre) {
  const bool avant = etat().traduction_imbriquee;
  etat().traduction_imbriquee = true;
  Mode_KOB |= lots::kBitARL;
  // Run through the dispatcher itself, as a post in mode 1 would: each run ends by clearing the
  // bit or by leaving an acknowledgement fewer.
  while ((Mode_KOB & lots::kBitARL) != 0) KOB_Command(fenetre, 69);
  etat().traduction_imbriquee = avant;
}

uint16_t Lot_ConstruireParametres(const uint8_t* entree, uint64_t longueur_entree,
                                  const uint8_t* sortie, uint64_t longueur_sortie,
                                  uint8_t* parametres, uint64_t capacite, uint64_t* longueur) {
  *longueur = 0;
  const Etendue e = etendue(entree, longueur_entree, kDebutEntree, kFinEntree);
  const Etendue s = etendue(sortie, longueur_sortie, kDebutSortie, kFinSortie);
  if (e.longueur > capacite || s.longueur > capacite - e.longueur)
    return kStatutParametresTropLongs;
  if (e.longueur != 0) std::memcpy(parametres, e.debut, e.longueur);
  if (s.longueur != 0) std::memcpy(parametres + e.longueur, s.debut, s.longueur);
  *longueur = e.longueur + s.longueur;
  return 0;
}

void CommandesLots_Installer() {
  Commande_DefinirGestionnaire(67, formater_lot);
  Commande_DefinirGestionnaire(68, formater_fichier);
  Commande_DefinirGestionnaire(69, traduire_arl);
  Commande_DefinirGestionnaire(70, vider_noemie);
  for (CodeCommande c : {90, 91, 92, 93, 94, 95})
    Commande_DefinirGestionnaire(c, CommandesLots_Transmission);
  Commande_DefinirGestionnaire(96, tout_formater);
  for (CodeCommande c : {100, 102, 103, 104, 106, 107, 108, 109, 4109, 9100, 9102, 9104})
    Commande_DefinirGestionnaire(c, CommandesLots_Historique);
}

// ----------------------------------------------------------------------------------------------
// Shared helpers.

namespace lots {

const char* profil() { return Chemin_ProfilPrincipal(); }

bool commande_hote() { return (Mode_KOB & kModeCommandeHote) != 0; }

bool parametre_oui(const char* cle, bool defaut_oui) {
  return Ini_LireOuiNon(Ini_SectionParametres(), cle, defaut_oui ? 1 : 0, profil()) == 1;
}

std::string repertoire(const char* cle) {
  char dossier[1024];
  Chemin_RepertoireTravail(cle, dossier, sizeof dossier);
  return dossier;
}

void message(int64_t fenetre, const char* texte) { AfficherChampPanneau(fenetre, 2, texte); }
void erreur(int64_t fenetre, const char* texte) { AfficherChampPanneau(fenetre, 3, texte); }

void rapport(int64_t fenetre, const char* texte, const char* titre) {
  KOB_Err_Message(fenetre, texte, titre, kDrapeauErreur);
}

int32_t boite(int64_t fenetre, const char* texte, const char* titre, int32_t drapeaux) {
  return BoiteMessage(fenetre, texte, titre, drapeaux);
}

void tracer(const char* format, ...) {
  char ligne[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(ligne, sizeof ligne, format, args);
  va_end(args);
  Fen_AjouterChaine(Fen_Trace(), ligne);
}

void poster(int64_t fenetre, CodeCommande code, int32_t mode) {
  PosterMessage(fenetre, code, mode);
}

void repondre(int64_t fenetre, char lettre, const char* texte) {
  KOB_Retour(fenetre, lettre, texte, profil());
}

ZoneKob::~ZoneKob() {
  if (donnees != nullptr) Appel_KOB_LibererZoneMem(donnees);
}

}  // namespace lots

int32_t EstSituationCentreSante(int32_t n, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* numero = nullptr;
  uint64_t taille = 0;
  if (zone == nullptr || KOB_Find_field(2, n, 9, zone, longueur, &numero, &taille) == 0 || taille < 3)
    return 0;
  return numero[2] == '0' ? 1 : 0;
}
