// The practitioner card commands (42, 942, 9141, 43, 44), the card status (88), what the card
// commands share, and the parameter rules.
#include "commandes_cartes.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "appels_kob.h"
#include "assertions_cps.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commandes_cartes_interne.h"
#include "coquille.h"
#include "cp1252.h"
#include "cps_pkcs11.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "etat_cartes.h"
#include "fenetres_texte.h"
#include "lecteurs_pcsc.h"
#include "messages_postes.h"
#include "profils.h"
#include "ressources.h"
#include "retour.h"
#include "simulation.h"
#include "zones_facture.h"

using namespace thelvane::cp1252;

namespace cartes {

const char* profil() { return Chemin_ProfilPrincipal(); }
bool commande_hote() { return (Mode_KOB & kModeCommandeHote) != 0; }
bool bit(uint64_t b) { return (Mode_KOB & b) != 0; }
void effacer_bit(uint64_t b) { Mode_KOB &= ~b; }
bool mode_parmi(const char* lettres) {
  return std::strchr(lettres, LettreModeFonctionnement()) != nullptr;
}

void ligne_message(int64_t fenetre, const char* texte) {
  AfficherChampPanneau(fenetre, kChampMessage, texte);
}
void ligne_erreur(int64_t fenetre, const char* texte) {
  AfficherChampPanneau(fenetre, kChampErreur, texte);
}
void lumiere(int64_t fenetre, int32_t panneau, int32_t valeur) {
  AfficherEtatPanneau(fenetre, panneau, valeur, 2);
}
// Shows one failure in three places: the error line, the panel's light at 2, and the report, whose
// text a host program gets as its 'E' answer.
void echec(int64_t fenetre, int32_t panneau, const char* texte, const char* titre) {
  ligne_erreur(fenetre, texte);
  lumiere(fenetre, panneau, 2);
  KOB_Err_Message(fenetre, texte, titre, kDrapeauErreur);
}

// Longer lines are cut at 511 characters by vsnprintf. Ready-made text goes through tracer_texte
// instead, where a '%' has no special meaning.
void tracer(const char* format, ...) {
  char ligne[512];
  va_list a;
  va_start(a, format);
  std::vsnprintf(ligne, sizeof ligne, format, a);
  va_end(a);
  Fen_AjouterChaine(Fen_Trace(), ligne);
}
void tracer_texte(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }

std::string parametre(const char* cle, const char* defaut) {
  return Ini_LireCle(Ini_SectionParametres(), cle, defaut, profil(), 256);
}
long parametre_nombre(const char* cle, long defaut) {
  // Read as the card-reading wrappers read the same keys (decimal), so that both agree.
  return static_cast<long>(
      GetPrivateProfileInt(Ini_SectionParametres(), cle, static_cast<int32_t>(defaut), profil()));
}

bool fichier_interface(const char* nom) {
  char chemin[1024];
  return Chemin_Interface(nom, chemin, sizeof chemin) != 0;
}

// Mode 1 runs the command nested, before PosterMessage returns, so the caller finds the zones and
// Mode_KOB as that command left them. The reading steps therefore return straight afterwards.
void executer(int64_t fenetre, int32_t code) { PosterMessage(fenetre, code, 1); }

void repondre(int64_t fenetre, char lettre, const std::string& texte) {
  KOB_Retour(fenetre, lettre, texte.c_str(), profil());
}

// Looks at the first four characters only: "1234" and "1234/R" pass, "12a4" does not. The loop
// stops at the first non-digit, the terminator included, so a shorter text is not read past its
// end. The cast keeps isdigit defined for accented characters, which can be negative as char.
bool quatre_chiffres(const char* p) {
  if (p == nullptr) return false;
  for (int i = 0; i < 4; ++i)
    if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

// Copied straight from the parameter, so that no other buffer ever holds the code.
void CodeLecture::definir(const char* parametre, bool lettre_h) {
  // Emptied first, so a parameter of neither form leaves no code from an earlier call. "1234/R"
  // gives "1234", "HI" gives "L" when lettre_h is set, and "M" gives nothing.
  vider();
  if (quatre_chiffres(parametre))
    std::memcpy(code_, parametre, 4);
  else if (lettre_h && parametre != nullptr && parametre[0] == 'H')
    code_[0] = 'L';
}
void CodeLecture::vider() {
  // Written through a volatile pointer, since the compiler could otherwise drop these zeros as
  // stores that nobody reads, and the code would stay in memory.
  volatile char* p = code_;
  for (std::size_t i = 0; i < sizeof code_; ++i) p[i] = '\0';
}

void masquer_code_parametre() {
  if (quatre_chiffres(szParam_KOB)) std::memset(szParam_KOB, '*', 4);
}

}  // namespace cartes

using namespace cartes;

// -------------------------------------------------------------------------------------------
// Parameter rules.

std::string ParametreCartes_Code(const char* p, bool lettre_h) {
  CodeLecture code;
  code.definir(p, lettre_h);
  return code.donnees();
}

namespace {

// "JJ/MM/AA" (any separators) as AAAAMMJJ; empty when its digits are not where they belong.
std::string date_jjmmaa(const char* d, std::size_t n) {
  // The length is checked before the digits are read. Positions 2 and 5 are the separators and are
  // not looked at, so "15/01/24" and "15-01-24" are both accepted. Whether the day and month exist
  // is not checked here.
  if (n < 8) return {};
  for (int i : {0, 1, 3, 4, 6, 7})
    if (!std::isdigit(static_cast<unsigned char>(d[i]))) return {};
  char sortie[9] = {};
  DateJJMMAAVersAAAAMMJJ(d, sortie);
  return sortie;
}

constexpr std::size_t kTailleIdFichier = 64;

}  // namespace

std::string ParametreCartes_Date(const char* p) {
  if (p == nullptr) return {};
  const std::size_t n = std::strlen(p);
  // Three layouts, told apart by length first: "123415/01/24" (code then date), "15/01/24" (date
  // alone) and "1234/R15/01/24" (date after the marker). Twelve characters that do not start with
  // four digits, such as "AB/R15/01/24", fall through to the "/R" rule.
  if (n == 12 && quatre_chiffres(p)) return date_jjmmaa(p + 4, 8);
  if (n == 8) return date_jjmmaa(p, 8);
  if (n > 9) {
    if (const char* r = std::strstr(p, "/R"); r != nullptr)
      return date_jjmmaa(r + 2, std::strlen(r + 2));
  }
  return {};
}

std::size_t ParametreCartes_Fichier(const char* p, const char* marqueur, std::string* nom) {
  // Tells three outcomes apart: npos when the marker is absent, a position with a name when the id
  // is accepted, and a position with an empty name when it is refused. A caller must test both.
  nom->clear();
  const char* m = p != nullptr ? std::strstr(p, marqueur) : nullptr;
  if (m == nullptr) return std::string::npos;
  // The id names a file of the interface folder: a bare name only.
  const std::string id(m + std::strlen(marqueur));
  // The id must have 1 to 64 characters, no slash or backslash and no "..". With the marker
  // "/PS_", "1234/PS_abc" gives position 4 and the name "PS_abc.par"; marqueur + 1 skips the
  // slash.
  const bool sur = !id.empty() && id.size() <= kTailleIdFichier &&
                   id.find_first_of("/\\") == std::string::npos &&
                   id.find("..") == std::string::npos;
  if (sur) *nom = std::string(marqueur + 1) + id + ".par";
  return static_cast<std::size_t>(m - p);
}

// -------------------------------------------------------------------------------------------
// Practitioner card commands.

namespace {

const char* const kTitreDonnees = "Erreur technique de données"_w1252.c_str();
const char* const kTitreFonctionKorum = "Fonction Korum";
const char* const kTitreDefinitionPS = "Définition d'un praticien"_w1252.c_str();
const char* const kErreurLecturePS = "Erreur lecture carte PS, vérifiez et recommencez"_w1252.c_str();
const char* const kPreparationPSImpossible =
    "Lecteur ou code porteur de la carte PS non préparés, carte non lue"_w1252.c_str();

// The practitioner zone and field emptied: the kept code belonged to the card it held.
void liberer_praticien(int64_t fenetre) {
  Commande_LibererZone(ZonePS);
  AfficherChampPanneau(fenetre, kChampPraticien, "");
  CodePorteur_Vider();
}

// The practitioner zone given twice the size of the card or flux output, the output copied in.
bool copier_praticien(const uint8_t* sortie, uint64_t n, int32_t reelle) {
  // The old zone goes first, so a failure below leaves it empty rather than holding the previous
  // card. The doubled size leaves room for the data to grow when the situation is chosen: an
  // output of 300 bytes gives a capacity of 600 and a used length of 300. The output itself stays
  // the caller's to release.
  Commande_LibererZone(ZonePS);
  void* z = nullptr;
  if (n == 0 || Appel_KOB_AllouerZoneMem(&z, 2 * n) != 0 || z == nullptr) return false;
  std::memcpy(z, sortie, n);
  ZonePS.donnees = static_cast<uint8_t*>(z);
  ZonePS.capacite = 2 * n;
  ZonePS.utilise = n;
  ZonePS.carte_reelle = reelle;
  CartePSReelle = reelle;
  return true;
}

// A practitioner read or definition ends the patient and the invoice: a new patient follows.
void terminer_patient_et_facture(int64_t fenetre) {
  liberer_patient(fenetre);
  TerminerFacture();
}

// A text of the practitioner zone from one of the services, cut to `maximum`.
std::string texte_praticien(void (*service)(const uint8_t*, uint64_t, char*, std::size_t),
                            std::size_t maximum) {
  if (ZonePS.utilise == 0) return {};
  char t[64] = {};
  service(ZonePS.donnees, ZonePS.utilise, t, sizeof t);
  std::string s(t, strnlen(t, sizeof t));
  if (s.size() > maximum) s.resize(maximum);
  return s;
}
std::string numero_facturation(std::size_t maximum) {
  return texte_praticien(services().NumeroFacturationPS, maximum);
}

// The billing situation chosen from the card data; 1 when found.
bool choisir_situation(int64_t fenetre) {
  return ZonePS.utilise != 0 &&
         services().PS_ChoisirSituation(fenetre, ZonePS.donnees, ZonePS.capacite,
                                        &ZonePS.utilise) == 0;
}

// Step 11 of the read: the card read into the practitioner zone.
void carte_ps_lue(int64_t fenetre, const uint8_t* sortie, uint64_t n, CodeLecture& code) {
  // Copied before anything else is ended: if this fails, the patient and the invoice stay as they
  // were.
  if (!copier_praticien(sortie, n, 1)) {
    KOB_Err_Message(fenetre, "Erreur allocation CPS", kTitreFonctionKorum, kDrapeauErreur);
    lumiere(fenetre, kPanneauPS, 2);
    return;
  }
  terminer_patient_et_facture(fenetre);
  if (choisir_situation(fenetre)) {
    ligne_message(fenetre, "Carte PS lue, lisez carte Orbile ou formatez un lot...");
    lumiere(fenetre, kPanneauPS, 1);
    if (Handle_VOD() != nullptr) {
      // A new card: its state and serial number are read again, and the assertions stored
      // for the card read before are dropped, so that the next teleservice signs one anew.
      Cps_LireNumeroSerie();
      Cps_EffacerAssertions();
    }
    if (code.donne()) {
      // The signatures that follow use the code on a session opened with it.
      services().Cps_FermerSessionCourante();
      std::snprintf(CodePorteurCPS, kTailleCodePorteur, "%s", code.donnees());
      services().Cps_OuvrirSessionCourante(code.donnees());
    }
  } else {
    // Reported, so that a host program gets the refusal and not the practitioner letter.
    const char* t = "Carte PS invalide ou non autorisée, vérifiez ou changez de carte"_w1252.c_str();
    // The copy has already filled the zone, so it is emptied here: a refused card must not remain
    // the current practitioner.
    liberer_praticien(fenetre);
    echec(fenetre, kPanneauPS, t, kTitreFonctionKorum);
  }
  code.vider();
  char praticien[1024];
  Chemin_FichierInterface("Praticien.par", praticien, sizeof praticien);
  services().PS_EcrireInfosCPS(praticien);
  effacer_bit(kBitLirePS);
  // Reached after a refusal too. The zone is then empty, so the text is empty, and the error kept
  // by echec is answered in place of 'P'.
  repondre(fenetre, 'P', texte_praticien(services().IdentifiantPS, 21));
}

// Step 12: the read failed.
void carte_ps_non_lue(int64_t fenetre, uint16_t resultat) {
  // Erreur_CPS holds the result that is expected for this read. Without the key the default 0
  // cannot match, since this function is called only for a non-zero result. The bit is required
  // too, so a read without it reports the same result normally.
  if (bit(kBitLirePS) && resultat == parametre_nombre("Erreur_CPS", 0)) {
    effacer_bit(kBitLirePS);
    AfficherChampPanneau(fenetre, kChampEffacer, "");
    lumiere(fenetre, kPanneauPS, 2);
    // Expected, so nothing is reported; the host that asked still learns the card was not read.
    Retour_NoterEchec("Erreur lecture carte PS");
    return;
  }
  const bool sans_carte = resultat == kSansCarte || resultat == kCarteCPSAbsente ||
                          resultat == kNonOuvert || resultat == kCarteInutilisable;
  if (sans_carte && mode_parmi("DGIM")) {
    executer(fenetre, kLirePraticien);
    return;
  }
  ligne_erreur(fenetre, kErreurLecturePS);
  KOB_Err_Code(fenetre, resultat);
  lumiere(fenetre, kPanneauPS, 2);
}

// Steps 3 to 13 of IDM_LIRE_PS: the read itself.
void lire_carte_ps(int64_t fenetre) {
  // Held for the whole read: the parameter's code is wiped when this object is destroyed, on each
  // early return below and when an exception passes.
  const MasqueParametre masque;
  if (bit(kBitLirePS)) {
    std::string nom;
    const std::size_t marque = ParametreCartes_Fichier(szParam_KOB, "/PS_", &nom);
    if (marque != std::string::npos) {
      // Cuts the marker and id off before the tests below: "1234/PS_abc" leaves "1234", which is
      // then taken as the code.
      szParam_KOB[marque] = '\0';
      if (nom.empty()) {
        ligne_erreur(fenetre, kErreurLecturePS);
        KOB_Err_Message(fenetre, "Nom de fichier praticien incorrect", kTitreDonnees,
                        kDrapeauErreur);
        return;
      }
      services().PS_SelectionnerFichier(nom.c_str());
      CarteDepuisFichier = 1;
    }
    // Handled before the current practitioner is emptied, so reading an auxiliary card leaves the
    // main one in place.
    if (szParam_KOB[0] == 'A') {
      executer(fenetre, kLirePSAux);
      return;
    }
    if (szParam_KOB[0] == 'M' && mode_parmi("DGIT")) {
      if (fichier_interface("PS.par") || fichier_interface("PS.xml")) {
        executer(fenetre, kLirePraticien);
      } else {
        KOB_Err_Message(fenetre, "Flux d'entrée PS non fourni"_w1252.c_str(),
                        kTitreDonnees, kDrapeauErreur);
        ligne_erreur(fenetre, "Erreur lecture carte PS");
      }
      return;
    }
  }
  // Tested before the zone is emptied, so a module that is not ready leaves the current
  // practitioner defined.
  if (KOB_Pret() == 0) {
    ligne_erreur(fenetre, "Module non prêt, attendre et recommencez"_w1252.c_str());
    effacer_bit(kBitLirePS);
    repondre(fenetre, 'E', "Module non prêt"_w1252.c_str());
    return;
  }
  // From here on the previous practitioner is gone whatever the read gives: a failure must not
  // leave the old card's data and code in use.
  liberer_praticien(fenetre);
  ligne_message(fenetre, "Lecture carte PS en cours...");

  CodeLecture code;
  if (bit(kBitLirePS)) code.definir(szParam_KOB, true);
  char ressource_ps[kTailleRessource] = {};
  char ressource_lecteur[kTailleRessource] = {};
  const int32_t cas = Simulation_Cas().ps;
  const int32_t prepare = services().PS_PreparerLecture(cas, fenetre, ressource_ps,
                                                        ressource_lecteur, code.donnees());
  tracer("DLG Lire Carte PS (cas %u) = %X", static_cast<unsigned>(cas),
         static_cast<unsigned>(prepare));
  tracer("\nRessourcePS : %s\nRessourceLecteur : %s\nCode porteur : %s", ressource_ps,
         ressource_lecteur, code.trace());
  if (prepare != 0) {
    // Without its reader resources (and the holder's code) the card is not read at all.
    ligne_erreur(fenetre, kErreurLecturePS);
    lumiere(fenetre, kPanneauPS, 2);
    KOB_Err_Message(fenetre, kPreparationPSImpossible, kTitreFonctionKorum, kDrapeauErreur);
    return;
  }
  // Comes after the preparation, which has used the case read above, so the new case does not
  // alter the resources already prepared.
  if (bit(kBitLirePS) && std::strncmp(szParam_KOB, "HI", 2) == 0)
    DefinirCasSimulation(static_cast<int32_t>(parametre_nombre("Image_a_enregistrer", 0)));

  uint8_t* sortie = nullptr;
  uint64_t n = 0;
  // Set before the call, so the attempt is recorded whatever its result.
  LectureCPSTentee = 1;
  const uint16_t resultat =
      Appel_KOB_LireCartePS(ressource_ps, ressource_lecteur, code.donnees(), &sortie, &n);
  tracer("\nLire Carte PS = %X  (taille=%u)", static_cast<unsigned>(resultat),
         static_cast<unsigned>(n));
  if (resultat == 0)
    carte_ps_lue(fenetre, sortie, n, code);
  else
    carte_ps_non_lue(fenetre, resultat);
  // carte_ps_lue wipes the code only when it runs to its end; this covers a failed read and a
  // failed copy.
  code.vider();
  if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);

  // The relay is contacted only after a successful read with Mode_APIKW on. A return of 0 puts the
  // light at 2 but leaves the practitioner zone as it is.
  if (resultat == 0 && Ini_LireOuiNon(Ini_SectionParametres(), "Mode_APIKW", 0, profil()) != 0 &&
      services().Relais_LecteurDistant(fenetre) == 0)
    lumiere(fenetre, kPanneauPS, 2);
}

bool relais_en_cours() {
  return Ini_LireOuiNon(Ini_SectionParametres(), "Mode_APIKW", 0, profil()) != 0 &&
         services().Relais_Actif() != 0;
}

// IDM_LIRE_PS (42) and IDM_RESET_KOB (9141) from step 1; 942 from step 3.
void lire_ps(int64_t fenetre, CodeCommande code) {
  // Goes straight to the read: the capture test below returns early, so a read started by the card
  // watch would not take place if it went that way.
  if (code == 942) {
    // The card watch's parameter for this reading, carried with it.
    const std::string p = SurveillerCartePS_PrendreParametre();
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", p.c_str());
    lire_carte_ps(fenetre);
    return;
  }
  if (code == 9141) ReinitialiserKOB();
  const bool capture = Ini_LireOuiNon(Ini_SectionParametres(), "Mode_auto_Capture",
                                      Ressource_Existe(RESSOURCE_OPTION_DEFAUTS_CARTE),
                                      profil()) != 0;
  if (capture) {
    // The card watch starts the reads.
    Commande_LibererZone(ZonePS);
    AfficherChampPanneau(fenetre, kChampPraticien, "");
    return;
  }
  if (relais_en_cours()) return;
  lire_carte_ps(fenetre);
}

// IDM_LIRE_PRATICIEN (43): the practitioner from the PS flux.
void lire_praticien(int64_t fenetre, CodeCommande) {
  liberer_praticien(fenetre);
  ligne_message(fenetre, "Définition d'un praticien en cours..."_w1252.c_str());
  uint8_t* sortie = nullptr;
  uint64_t n = 0;
  const int32_t defini = services().PS_DefinirDepuisFluxPS(fenetre, &sortie, &n);
  // A failed definition never reaches the copy. The final 0 marks this practitioner as not read
  // from a real card.
  const bool copie = defini == 0 && copier_praticien(sortie, n, 0);
  if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
  if (!copie) {
    echec(fenetre, kPanneauPS,
          "Erreur définition d'un praticien, vérifiez et recommencez"_w1252.c_str(),
          kTitreDefinitionPS);
    return;
  }
  // In mode D the patient is kept when the practitioner changes; the invoice ends in any case.
  if (LettreModeFonctionnement() != 'D') liberer_patient(fenetre);
  TerminerFacture();
  // The practitioner defined here is not recorded as a practitioner file of its own.
  const bool enregistre = Ini_LireOuiNon(Ini_SectionParametres(), "Enregistre_Praticiens", 0,
                                         profil()) != 0;
  if (enregistre)
    WritePrivateProfileString(Ini_SectionParametres(), "Enregistre_Praticiens", "N", profil());
  const bool trouvee = choisir_situation(fenetre);
  // Put back before the result is looked at, so a refusal restores the key too. Both writes depend
  // on the key having been on, so a profile without it is not given one.
  if (enregistre)
    WritePrivateProfileString(Ini_SectionParametres(), "Enregistre_Praticiens", "O", profil());
  if (trouvee) {
    ligne_message(fenetre, "Praticien défini, définir un patient ou formatez un lot..."_w1252.c_str());
    lumiere(fenetre, kPanneauPS, 1);
  } else {
    liberer_praticien(fenetre);
    echec(fenetre, kPanneauPS, "Praticien non autorisé, vérifiez ou changez de carte"_w1252.c_str(),
          kTitreDefinitionPS);
  }
  effacer_bit(kBitLirePS);
  repondre(fenetre, 'P', numero_facturation(16));
}

// IDM_LIRE_PS_AUX (44): the auxiliary practitioner's card, checked and recorded in "PS_Aux".
void lire_ps_auxiliaire(int64_t fenetre, CodeCommande) {
  const MasqueParametre masque;
  ligne_message(fenetre, "Lecture carte PS auxiliaire en cours...");
  CodeLecture code;
  if (bit(kBitLirePS)) code.definir(szParam_KOB, true);
  char ressource_ps[kTailleRessource] = {};
  char ressource_lecteur[kTailleRessource] = {};
  const int32_t prepare = services().PS_PreparerLecture(Simulation_Cas().ps, fenetre,
                                                        ressource_ps, ressource_lecteur,
                                                        code.donnees());
  tracer("DLG Lire Carte PS = %X", static_cast<unsigned>(prepare));
  const char* erreur_lecture = "Erreur lecture carte PS ausiliaire, vérifiez et recommencez"_w1252.c_str();
  if (prepare != 0) {
    ligne_erreur(fenetre, erreur_lecture);
    KOB_Err_Message(fenetre, kPreparationPSImpossible, kTitreFonctionKorum, kDrapeauErreur);
    return;
  }
  // The output goes directly to PS_AuxiliaireValider and is not copied into ZonePS, so this
  // function leaves the main practitioner, the patient and the invoice alone.
  uint8_t* sortie = nullptr;
  uint64_t n = 0;
  LectureCPSTentee = 1;
  const uint16_t resultat =
      Appel_KOB_LireCartePS(ressource_ps, ressource_lecteur, code.donnees(), &sortie, &n);
  code.vider();
  tracer("\nLire Carte PS = %X  (taille=%u)", static_cast<unsigned>(resultat),
         static_cast<unsigned>(n));
  if (resultat != 0) {
    ligne_erreur(fenetre, erreur_lecture);
    KOB_Err_Code(fenetre, resultat);
  } else if (services().PS_AuxiliaireValider(fenetre, sortie, n) != 0) {
    const char* t = "Carte PS invalide, vérifiez ou changez de carte"_w1252.c_str();
    ligne_erreur(fenetre, t);
    KOB_Err_Message(fenetre, t, kTitreFonctionKorum, kDrapeauErreur);
  } else {
    ligne_message(fenetre, "Carte PS auxiliaire lue");
    // The answer comes from the profile section and not from the card output: a number 1234 with a
    // key 5 is answered "P12345".
    const std::string numero = Ini_LireCle("PS_Aux", "Numéro"_w1252.c_str(), "", profil(), 32);
    const std::string cle = Ini_LireCle("PS_Aux", "Clé"_w1252.c_str(), "", profil(), 8);
    effacer_bit(kBitLirePS);
    repondre(fenetre, 'P', numero + cle);
  }
  if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
}

// IDM_CARTES_STATUS (88).
void statut_cartes(int64_t fenetre, CodeCommande) {
  const bool patient = ZoneCartePatient.utilise != 0 && ZoneDroitsPatient.utilise != 0;
  std::string reponse;
  // A letter counts only for a host program with the status bit set. A menu call or an empty
  // parameter gives '\0' and takes the default branch.
  const char choix = commande_hote() && bit(kBitStatut) ? szParam_KOB[0] : '\0';
  switch (choix) {
    case 'I':
      executer(fenetre, kCommande13);
      break;
    case 'M':
      executer(fenetre, kMajInstall);
      break;
    case '0':
      break;
    case 'F':
    case 'R': {
      // Without a practitioner the text is "N" alone. Otherwise "O", or "C" while the relay is
      // active, is followed by the billing number cut to 15 characters for 'F', or the profile's
      // ADELI entry for 'R'.
      if (ZonePS.utilise == 0) {
        reponse = "N";
        break;
      }
      reponse = relais_en_cours() ? "C" : "O";
      reponse += choix == 'F' ? numero_facturation(15) : Ini_LireCle("PS", "ADELI", "", profil(), 32);
      break;
    }
    case 'P': {
      char ressource[kTailleRessource] = {};
      LireRessourcePS(ressource, sizeof ressource, profil());
      const int32_t etat = Cps_LireEtatCarte(ressource, nullptr);
      SessionCps* session = Cps_SessionCourante();
      // Tested in order: a negative state gives "E" and 0 gives "N". For a positive one, "O" needs
      // a current session whose state is 0, and anything else gives "P". The null test must stay
      // ahead of Cps_EtatSession.
      reponse = etat < 0    ? "E"
                : etat == 0 ? "N"
                : session != nullptr && Cps_EtatSession(session) == 0 ? "O"
                                                                       : "P";
      break;
    }
    default:
      // Two letters, practitioner then patient: "ON" is a practitioner without a complete patient,
      // since both patient zones must be filled to count.
      reponse = std::string(ZonePS.utilise != 0 ? "O" : "N") + (patient ? "O" : "N");
      AfficherChampPanneau(fenetre, kChampEffacer, "");
      break;
  }
  effacer_bit(kBitStatut);
  repondre(fenetre, '?', reponse);
}

// A command runs inside a server's request handler: nothing it raises may leave it. Only an
// allocation can fail in these steps; the command then ends on an allocation report (the code
// buffer and the parameter's code are wiped on the way out).
template <void (*Commande)(int64_t, CodeCommande)>
void sans_exception(int64_t fenetre, CodeCommande code) noexcept {
  try {
    Commande(fenetre, code);
  } catch (const std::exception&) {
    // The report may itself run out of memory, and because of noexcept a second exception leaving
    // this function would end the whole program.
    try {
      KOB_Err_Message(fenetre, "Erreur allocation", kTitreFonctionKorum, kDrapeauErreur);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

void CommandesCartes_Installer() {
  installer_session();
  // Each sans_exception<...> is a plain function of the type the dispatcher takes. The three codes
  // share lire_ps, which tells them apart by its code argument.
  for (CodeCommande c : {42, 942, 9141}) Commande_DefinirGestionnaire(c, sans_exception<lire_ps>);
  Commande_DefinirGestionnaire(kLirePraticien, sans_exception<lire_praticien>);
  Commande_DefinirGestionnaire(kLirePSAux, sans_exception<lire_ps_auxiliaire>);
  Commande_DefinirGestionnaire(kLireOrbile, sans_exception<lire_orbile>);
  Commande_DefinirGestionnaire(kLirePatient, sans_exception<lire_patient>);
  Commande_DefinirGestionnaire(kOBHist, sans_exception<relire_patient_facture>);
  Commande_DefinirGestionnaire(87, sans_exception<selectionner_rang>);
  Commande_DefinirGestionnaire(88, sans_exception<statut_cartes>);
}
