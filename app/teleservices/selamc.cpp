/*
 * Asks the complementary insurers' directory for the address to which a patient's DRE are sent,
 * and keeps that address in section [DRE] of the main profile. A search checks that the patient's
 * rights call for it, writes the request's keys to the profile, runs the exchange, copies the
 * answer to an interface file and then reads the return code and address back from that file. The
 * answer buffer and error flag are process-wide: SELAMC_Rechercher fills them and SELAMC_Terminer
 * must follow to free the buffer. The AMC_ functions take their templates, file name or kind of
 * search as parameters, so other directory queries can share them.
 */
#include "selamc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "amc_determination.h"
#include "annuaire_amc.h"
#include "beneficiaires.h"
#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_lots.h"
#include "coquille.h"
#include "couverture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "echange_soap.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "flux_patient.h"
#include "flux_xml.h"
#include "impression.h"
#include "pages_resultats.h"
#include "profils.h"
#include "services_installables.h"
#include "services_pont.h"
#include "specialites.h"
#include "statistiques_amc.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauAvertissement = 0x02;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauInformation = 0x00;
// Chained commands (interaction letter "A"): their message boxes are not shown.
constexpr uint64_t kModeEnchaine = 0x20;
// The directory's exchange: teleservice answer family, client authentication by the CPS card.
constexpr uint32_t kDrapeauxEchange = ECHANGE_TELESERVICE | ECHANGE_CARTE_CPS;
constexpr std::size_t kTailleReponse = 8192;
constexpr int32_t kCommandeRecherche = 8409;
constexpr int32_t kPanneauStatut = 2;
constexpr int32_t kGroupeFacture = 1100;
// The basic scheme's own management of the C2S, under a pseudo-insurer number: no directory.
constexpr std::string_view kPseudoAMCC2S = "55555551";
// The directory host is a deployment value: an installation names it; "none" asks nothing.
constexpr const char* kHoteParDefaut = "none";
constexpr const char* kFlux = "Actes_DRE.par";

const char* titre() { return "Annuaire AMC"; }
const char* profil() { return Chemin_ProfilPrincipal(); }
const char* ben() { return "Bénéficiaire"_w1252.c_str(); }

// The size counts the terminator, as in the profile functions: a size of 2 reads a single
// character, which is how the one-digit return codes are taken below.
std::string cle(const char* section, const char* nom, const char* defaut, uint32_t taille,
                const char* fichier = nullptr) {
  return Ini_LireCle(section, nom, defaut, fichier != nullptr ? fichier : profil(), taille);
}
void ecrire(const char* section, const char* nom, const std::string& valeur) {
  WritePrivateProfileString(section, nom, valeur.c_str(), profil());
}
// Without a key name the null reaches the profile function as the key, which deletes the whole
// section.
void effacer(const char* section, const char* nom = nullptr) {
  WritePrivateProfileString(section, nom, nullptr, profil());
}

// The process-wide state of a search: the answer, kept until SELAMC_Terminer, and its error flag.
struct EtatRecherche {
  std::unique_ptr<char[]> reponse;
  int32_t erreur = 0;
  SELAMC_Echange echange = nullptr;
  void (*marquer_clc)(int32_t) = nullptr;
};
EtatRecherche& etat() {
  static EtatRecherche e;
  return e;
}

// The flux writer's counters: the line walk's callback has no context of its own.
struct CompteFlux {
  int fd = -1;
  bool sections = false;
  bool regle_43 = false;
  int64_t preambule = 0;
  bool ecrit = true;
};
// A single object for the process: two flux files cannot be written at the same time.
// AMC_EcrireFlux sets it afresh before each walk.
CompteFlux& compte() {
  static CompteFlux c;
  return c;
}

// Called for each line of the answer. Lines before the first section are only counted, with 1 for
// the line end; from that section on they are written to the file with CR LF. Under the 43 rule
// each section line adds 43 to the count: "ab", then "[X]", then "A=1" gives 3 + 43 = 46, and the
// file holds the last two lines. Returning 0 lets the walk go on.
int ligne_flux(const char* ligne, uint64_t longueur) {
  CompteFlux& c = compte();
  const bool entete = longueur >= 2 && ligne[0] == '[' && ligne[longueur - 1] == ']';
  if (entete) {
    c.sections = true;
    if (c.regle_43) c.preambule += 43;
  }
  if (!c.sections) {
    c.preambule += static_cast<int64_t>(longueur) + 1;
    return 0;
  }
  std::string l(ligne, longueur);
  l += "\r\n";
  if (::write(c.fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) c.ecrit = false;
  return 0;
}

// -- whether the search applies ----------------------------------------------------------------

// [Standard] `Service`: "FHP" for an invoice without complementary direct billing (1100 f4
// missing or below 3), "FTP" otherwise and without an invoice.
const char* service_demande() {
  if (ZoneFacture.utilise == 0) return "FTP";
  int64_t tiers_payant = 0;
  if (KOB_Get_field_int(kGroupeFacture, 1, 4, ZoneFacture.donnees, ZoneFacture.utilise, &tiers_payant) == 0 ||
      tiers_payant < 3)
    return "FHP";
  return "FTP";
}

// The address split at '/' into section `DRE`: one key per element present.
void ecrire_adresse(const std::string& url) {
  // In the order of the elements in the address. Text after a sixth '/' gets no key of its own and
  // remains only in `Adressage`.
  static constexpr const char* kCles[] = {"Operateur", "Routage", "Hote", "Domaine", "Aiguillage", "Usage"};
  ecrire("DRE", "Adressage", url.substr(0, 255));
  std::size_t debut = 0;
  for (const char* nom : kCles) {
    // The start passes the size only once the last element has been taken, and substr would throw
    // there. "A/B" writes Operateur=A and Routage=B, then stops at the third key; "A/" leaves the
    // start equal to the size, so Routage is still written, empty.
    if (debut > url.size()) break;
    const std::size_t barre = url.find('/', debut);
    const std::size_t fin = barre == std::string::npos ? url.size() : barre;
    ecrire("DRE", nom, url.substr(debut, fin - debut));
    debut = barre == std::string::npos ? url.size() + 1 : barre + 1;
  }
}

// The directory's list of insurers after code 2: from the first "> " to the first "[SELAMC]"
// after it (the text's end without one), nothing without "> ".
std::string liste_occurrences(std::string_view texte) {
  const std::size_t debut = texte.find("> ");
  if (debut == std::string_view::npos) return {};
  const std::size_t fin = texte.find("[SELAMC]", debut);
  return std::string(texte.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
}

// Only the box depends on the mode: the caller sets the error flag and the result in chained
// commands as well.
void boite(int64_t fenetre, const char* message, const char* t) {
  if ((Pont_ModeKOB() & kModeEnchaine) == 0) BoiteMessage(fenetre, message, t, kDrapeauInformation);
}

// Answers 1 for return code 1, for code 2, and for an empty answer or one without a code; 0 when
// the search does not apply, the buffer cannot be allocated, the exchange fails or another code
// comes back. The flag read by SELAMC_Erreur is separate: codes 2 and 3 set it, so a result of 1
// does not by itself mean that an address was found.
int32_t rechercher(int64_t fenetre) {
  EtatRecherche& e = etat();
  const auto rang = static_cast<int32_t>(GetPrivateProfileInt(ben(), "Rang", 1, profil()));
  if (!AMC_AnnuaireApplicable(rang, true)) return 0;
  // The address kept is the last search's, whoever asks: a new search starts without the
  // previous insurer's keys, which an address of fewer elements or an answer without convention
  // would otherwise leave beside the new one.
  effacer("DRE");
  e.erreur = 0;
  // Replaces, and so frees, the answer of a search that was not ended. The non-throwing form lets
  // a failed allocation be reported in the window.
  e.reponse.reset(new (std::nothrow) char[kTailleReponse]);
  if (!e.reponse) {
    KOB_Err_Message(fenetre, "Erreur interne d'allocation", titre(), kDrapeauErreur);
    return 0;
  }
  char* reponse = e.reponse.get();
  reponse[0] = '\0';
  SELAMC_EcrireEntete(fenetre);
  // The exchange receives only flags and a buffer, so the host, the templates and the request's
  // context have to be in the profile before it is called.
  AMC_PreparerAnnuaire("DREenv.txt", "DREbody.txt");
  StatistiqueAMC stat;
  stat.ouvrir("AMCDRE;");
  AMC_EcrireContexteRequete(true);
  ecrire("Standard", "Date_demande", Date_Compacte());
  ecrire("Standard", "Service", service_demande());
  AfficherChampPanneau(fenetre, kPanneauStatut, "Interrogation annuaire AMC en cours...");
  const int64_t debut = Chrono_Millisecondes();
  const std::string heure = Date_Compacte();
  const int r = AMC_EchangerAnnuaire(kDrapeauxEchange, reponse, static_cast<int32_t>(kTailleReponse));
  // Whatever the exchange left in the buffer, strlen and the line walk below need a terminator
  // inside it.
  reponse[kTailleReponse - 1] = '\0';
  stat.champs_communs(heure.c_str(), static_cast<long>(Chrono_Millisecondes() - debut));
  stat.champ(cle("PS", "ADELI", "", 32));
  AfficherChampPanneau(fenetre, kPanneauStatut, "Interrogation annuaire AMC terminée"_w1252.c_str());
  // -1 means that the file could not be made; it is brought to 0 so that the length computed for
  // the window stays valid.
  const int64_t preambule = std::max<int64_t>(0, AMC_EcrireFlux(kFlux, reponse, true));
  const std::size_t longueur = std::strlen(reponse);
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), reponse);
  // The trace gets the whole answer, the window only its beginning: the count plus one character,
  // cut to the answer's length. As the count includes 43 per section, a short answer can appear
  // entirely.
  Fen_AjouterChaine(fenetre,
                    std::string(reponse, std::min<std::size_t>(static_cast<std::size_t>(preambule) + 1, longueur)).c_str());
  // Tested after the file and the texts are written, so a failed exchange leaves its answer there
  // too. When the exchange left a text, that text is the message; the general sentence serves for
  // an empty one.
  if (r != 0) {
    KOB_Err_Message(fenetre,
                    longueur > 0 ? reponse
                                 : "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str(),
                    titre(), kDrapeauErreur);
    effacer("DRE");
    return 0;
  }
  if (longueur == 0) return 1;
  const std::string flux = Chemin_FichierInterfaceTexte(kFlux);
  // Read back from the file just written, since the profile functions work on files and not on the
  // answer buffer.
  const std::string code = cle("SELAMC", "Code_retour", "", 2, flux.c_str());
  // An answer without a code is handled like code 1: it may still hold an address, and the test
  // for an empty URL below settles it.
  if (!code.empty() && code != "1") {
    effacer("DRE");
    stat.ecrire(code + ";:");
    CapturerSignalement(fenetre,
                        "L'annuaire (DRE) a renvoyé une erreur ou un signalement réclamant une action de l'utilisateur"_w1252.c_str(),
                        titre(), kDrapeauAvertissement, 1);
    switch (code[0]) {
      case '3':
        e.erreur = 1;
        boite(fenetre, "Trop de réponses en retour (3) - affiner la recherche"_w1252.c_str(), titre());
        break;
      // The list of insurers is shown for the user to choose from. This code alone leaves with 1
      // here, while the others reach the common return of 0.
      case '2':
        e.erreur = 1;
        boite(fenetre, liste_occurrences(std::string_view(reponse, longueur)).c_str(),
              "Plusieurs occurences (2) - affiner la recherche avec la liste suivante");
        return 1;
      case '4':
        e.erreur = 0;
        boite(fenetre, "Aucune adresse restituée avec les critères actuels (4) - affiner la recherche"_w1252.c_str(),
              titre());
        break;
      case '9':
        e.erreur = 0;
        boite(fenetre, "AMC inconnue dans l'annuaire (9) - affiner la recherche", titre());
        break;
      default:
        break;
    }
    return 0;
  }
  stat.ecrire("1;");
  const std::string url = cle("SELAMC", "URL", "", 256, flux.c_str());
  // The directory answered without giving an address: the search counts as done, and [DRE] is left
  // without keys.
  if (url.empty()) {
    effacer("DRE");
    return 1;
  }
  stat.ecrire(url + ";");
  ecrire_adresse(url);
  // Written only when present; the section was emptied at the start, so an absent value leaves no
  // key.
  for (const char* nom : {"Type_convention", "Critere_secondaire"}) {
    const std::string v = cle("SELAMC", nom, "", 256, flux.c_str());
    if (!v.empty()) ecrire("DRE", nom, v);
  }
  return 1;
}

// The invoice definition's form of the end (its result is not read there).
void terminer_annuaire(int64_t fenetre) { SELAMC_Terminer(fenetre); }

// The menu form of the search. Both guards must accept, the practitioner's card first, before the
// report runner is started; the search and its end run in the same callback, so the answer buffer
// does not outlive the command.
void commande_recherche(int64_t fenetre, CodeCommande) {
  const char* t = "Services en ligne AMC";
  if (Garde_CartePS(fenetre, t) == 0 || Garde_Patient(fenetre, t) == 0) return;
  Rapport_ExecuterSansImpression(
      [](int64_t f) {
        SELAMC_Rechercher(f);
        SELAMC_Terminer(f);
      },
      titre(), "Annuaire AMC pour adressage des DRE", nullptr, nullptr);
}

}  // namespace

int32_t SELAMC_Rechercher(int64_t fenetre) { return rechercher(fenetre); }

int32_t SELAMC_Terminer(int64_t fenetre) {
  etat().reponse.reset();
  // The second character is looked at only when the first is not the terminator. With 'H' there
  // the results page is not opened, but the buffer is already freed.
  if (szParam_KOB[0] != '\0' && szParam_KOB[1] == 'H') return 1;
  const std::string flux = Chemin_FichierInterfaceTexte(kFlux);
  // The code comes from the interface file because the buffer is gone by now. Only "1" opens the
  // page; this function answers 1 either way.
  if (cle("SELAMC", "Code_retour", "", 2, flux.c_str()) == "1") boxfexp_proc_tlsi("DRE.htm", fenetre);
  return 1;
}

int32_t SELAMC_Erreur() { return etat().erreur; }

// Puts the patient-dependent keys back to their starting state. `Top` is set only when the
// automatic setting is on and is otherwise left as it is; SELAMC_EffacerTop removes it.
void SELAMC_Reinitialiser() {
  if (Ini_LireOuiNon("SELAMC", "Automatique_infine", 0, profil()) != 0) ecrire("SELAMC", "Top", "O");
  effacer("SELAMC", "Annuaire_IDB");
  effacer("SELAMC", "Annuaire_CLC");
  effacer("IDB", "Context_mod");
  if (etat().marquer_clc != nullptr)
    etat().marquer_clc(0);
  else
    Service_NonDisponible("SELAMC.ServiceAMC_MarquerCLC");
}

void SELAMC_EffacerTop() { effacer("SELAMC", "Top"); }

void SELAMC_EcrireEntete(int64_t fenetre) {
  const std::string texte = "Demande effectuée pour le bénéficiaire : "_w1252.c_str() + cle(ben(), "Nom", "", 32) +
                            " " + cle(ben(), "Prénom"_w1252.c_str(), "", 32) + "\n";
  Fen_AjouterChaine(fenetre, texte.c_str());
}

int32_t SELAMC_EcrireFlux(const char* reponse) { return AMC_EcrireFlux(kFlux, reponse, true) >= 0 ? 1 : 0; }

// Makes the interface file afresh from the answer and returns the count of text before the first
// section, or -1 when the file cannot be created. A null answer gives an empty file and 0.
int64_t AMC_EcrireFlux(const char* nom, const char* reponse, bool sections_43) {
  const std::string chemin = Chemin_FichierInterfaceTexte(nom);
  // The old file has to go first: O_EXCL refuses an existing one. Creating it anew also gives it
  // the mode 0600, which opening a file already there would not change.
  Ini_Supprimer(chemin.c_str());
  ::unlink(chemin.c_str());
  // The answer names the patient's insurer and the practitioner's request: private.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  CompteFlux& c = compte();
  c = CompteFlux{fd, false, sections_43, 0, true};
  const char* texte = reponse != nullptr ? reponse : "";
  Texte_ParcourirLignes(texte, std::strlen(texte), ligne_flux);
  ::close(fd);
  c.fd = -1;
  // The file was written directly and not through the profile functions, which are told of it
  // before the keys are read or the XML copy is made.
  Ini_Revalider(chemin.c_str());
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0) ConvertirParEnXML(chemin.c_str());
  return c.preambule;
}

void AMC_EcrireContexteRequete(bool recherche_dre) {
  char application[1024];
  Chemin_Application(application, sizeof application);
  std::string nom = application;
  while (!nom.empty() && nom.back() == '/') nom.pop_back();
  // The last element of the path without its extension: "/opt/abc.app/" loses its final '/',
  // becomes "abc.app", then "abc". Without any '/', rfind gives npos and the + 1 wraps to 0, so
  // the whole name is kept.
  nom = nom.substr(nom.rfind('/') + 1);
  nom = nom.substr(0, nom.rfind('.'));
  FiltrerChampMajuscule(nom.data(), nom.size());
  ecrire("Standard", "Nom_LPS", nom);
  char version[16] = {};
  VersionApplication(nullptr, version);
  ecrire("Standard", "Version_LPS", std::string(version).substr(0, 4));
  const auto specialite = static_cast<int32_t>(GetPrivateProfileInt("PS", "Code_spécialité"_w1252.c_str(), 99, profil()));
  char domaine[256] = {};
  // A specialty without a domain in the table deletes the key, so that the domain of an earlier
  // request is not sent with this one.
  if (Table_LireCode(specialite, 3, "Special", domaine, sizeof domaine) != 0 && domaine[0] != '\0')
    ecrire("Standard", "Domaine", domaine);
  else
    effacer("Standard", "Domaine");
  const auto situation = static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, profil()));
  // Comes after the table lookup because a health centre's domain replaces that of the specialty.
  // The dental value is used only for a DRE search; any other query of a centre gets CSTE.
  if (EstSituationCentreSante(situation, ZonePS.donnees, ZonePS.utilise) != 0)
    ecrire("Standard", "Domaine", recherche_dre && EstSpecialiteDentaire(specialite) != 0 ? "CSTD" : "CSTE");
}

void SELAMC_DefinirMarquageCLC(void (*marquer)(int32_t valeur)) { etat().marquer_clc = marquer; }

// Decides from the patient's rights zone whether the directory is asked. The tests run from the
// general rule to the exceptions and a later one can overturn an earlier one, so their order
// matters.
bool AMC_AnnuaireApplicable(int32_t rang, bool recherche_dre) {
  const uint8_t* z = ZoneDroitsPatient.donnees;
  const uint64_t u = ZoneDroitsPatient.utilise;
  // Without reference complementary rights, only the period of field 109 counts and none of the
  // rules below is looked at.
  if (Beneficiaire_DroitsAMCReference(rang, z, u) == 0)
    return Beneficiaire_PeriodeAMC109Reference(rang, z, u, 1) != 0;
  const uint8_t* c = nullptr;
  uint64_t l = 0;
  const bool organisme_109 = Beneficiaire_LireChamp109(rang, z, u, 1, &c, &l) != 0 && l > 0;
  const bool c2s = Beneficiaire_LibelleC2S(rang, z, u, 0, nullptr, 0) != 0;
  char libelle[128];
  const bool ame = Beneficiaire_EstAME(rang, z, u, libelle, sizeof libelle) != 0;
  const bool acs = Beneficiaire_TypeACS(rang, z, u, libelle, sizeof libelle) != 0;
  // Starting point: C2S, AME and ACS beneficiaries are not searched for unless a rule below says
  // so.
  bool appel = !c2s && !ame && !acs;
  if (recherche_dre) {
    // A complementary organism on the card under C2S, or under an ACS contract, is billed as a
    // separate management: no DRE address to look for.
    if ((c2s || Beneficiaire_IndicateurAMC(rang, z, u) == '1') && organisme_109) {
      Fen_AjouterChaine(Fen_Trace(), "\n\nCMU-C en GS (pas de TP coordonné) - pas d'appel @DRE"_w1252.c_str());
      appel = false;
    }
    if (acs && organisme_109) {
      Fen_AjouterChaine(Fen_Trace(), "\n\nACS en GS (mode AMC classique) - pas d'appel @DRE");
      appel = false;
    }
  } else if (acs && organisme_109) {
    // For the other queries an ACS contract with an organism in field 109 is asked for, the
    // reverse of the DRE rule above.
    appel = true;
  }
  const bool geree_ro = Beneficiaire_EstC2SGereeRO(rang, z, u) != 0;
  // Placed last so that it wins over the refusals above: a C2S managed by the basic scheme, with
  // an organism in field 109, is searched for after all.
  if (geree_ro && organisme_109) appel = true;
  // Reuses the pointer and length of field 109, whose result is already kept. An unreadable field
  // 107 counts as the pseudo-insurer: the answer is then that of the rules above alone.
  const bool autre_que_pseudo =
      Beneficiaire_LireChamp107(rang, z, u, 1, &c, &l) != 0 &&
      std::string_view(reinterpret_cast<const char*>(c), static_cast<std::size_t>(l)) != kPseudoAMCC2S;
  return (geree_ro && autre_que_pseudo) || appel;
}

// Copies the [SELAMC] settings into the sections that describe the next exchange. The templates
// given by the caller are defaults, which `Envelope` and `Body` of the installation replace. Each
// key is rewritten, so nothing remains from the previous request.
void AMC_PreparerAnnuaire(const char* enveloppe, const char* corps) {
  ecrire("Host", "URL", cle("SELAMC", "URL", "", 80));
  ecrire("Host", "Host", cle("SELAMC", "Host", kHoteParDefaut, 80));
  ecrire("Host", "Rootcert", cle("SELAMC", "Rootcert", "RootcertC_OSI.pem", 80));
  ecrire("Requete", "Envelope", cle("SELAMC", "Envelope", enveloppe, 80));
  ecrire("Requete", "Body", cle("SELAMC", "Body", corps, 80));
}

int AMC_EchangerAnnuaire(uint32_t drapeaux, char* resultat, int32_t taille) {
  const SELAMC_Echange e = etat().echange;
  return e != nullptr ? e(-1, 0, drapeaux, resultat, taille) : Teleservice_Appeler(-1, 0, drapeaux, resultat, taille);
}

// Returns the exchange in place before, so that a caller can put it back; null restores the
// ordinary teleservice call.
SELAMC_Echange SELAMC_DefinirEchange(SELAMC_Echange echange) {
  const SELAMC_Echange avant = etat().echange;
  etat().echange = echange;
  return avant;
}

void SELAMC_Installer() {
  Commande_DefinirGestionnaire(kCommandeRecherche, commande_recherche);
  // The invoice definition reaches the search through these three functions. The end goes through
  // a wrapper because its result is not part of that interface.
  AnnuaireAMC_DefinirServices(ServicesAnnuaireAMC{SELAMC_Rechercher, terminer_annuaire, SELAMC_Erreur});
  PatientPar_DefinirReinitialisationAMC(SELAMC_Reinitialiser);
  AnnuaireAMC_Installer();
}
