/*
 * Queries the INSi identity service from the patient card, from entered traits or from an INS. The
 * three queries share une_requete, which writes the request's settings to the main profile,
 * obtains the assertions, makes the exchange and stores the answer's sections in Patient_INS.par.
 * The query loops read the result code back from that file and decide whether to ask again with
 * another name. They share one answer buffer, allocated by commencer before the first exchange and
 * released by INSi_LibererReponse. INSi_Installer must run first: until then the services fail by
 * name.
 */
#include "requete_insi.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "assertions_cps.h"
#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "echange_soap.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "flux_patient.h"
#include "flux_xml.h"
#include "impression.h"
#include "profils.h"
#include "services_installables.h"
#include "traits_obi.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
// The identity service's exchange: flag word and answer buffer.
constexpr uint32_t kDrapeauxEchange = 0x8;
// The last byte is kept for the terminator, so at most 16383 characters of an answer are used.
constexpr std::size_t kTailleReponse = 16384;
// Settings copied into [Host] and [Requete] are read up to 79 characters.
constexpr uint32_t kTailleReglage = 80;
// The practitioner's assertion slot of the identity service (signed with attributes).
constexpr int32_t kSlotAssertion = 3;
constexpr int32_t kAvecAttributs = 1;
constexpr int32_t kCommandeModeINSi = 6400;
constexpr int32_t kCommandeINS = 7400;
constexpr int32_t kCommandeTraits = 8400;
constexpr int32_t kCommandeCarte = 9400;
// The answer's file holds the patient's identity.
constexpr mode_t kModeFlux = 0600;

const char* titre() { return "Téléservice Assurance Maladie"_w1252.c_str(); }
const char* titre_commande() { return "INSi"; }
const char* profil() { return Chemin_ProfilPrincipal(); }
const char* ben() { return "Bénéficiaire"_w1252.c_str(); }

// Reads the main profile unless another file is named. The size counts the terminator: 3 yields at
// most two characters, enough for a code such as "00".
std::string cle(const char* section, const char* nom, const char* defaut = "", uint32_t taille = 1024,
                const char* fichier = nullptr) {
  return Ini_LireCle(section, nom, defaut, fichier != nullptr ? fichier : profil(), taille);
}
// A missing key counts as no.
bool oui(const char* section, const char* nom) { return Ini_LireOuiNon(section, nom, 0, profil()) != 0; }
// A null value deletes the key, which the queries use to clear what an earlier run left.
void ecrire(const char* section, const char* nom, const char* valeur) {
  WritePrivateProfileString(section, nom, valeur, profil());
}
std::string reponse_par() { return Chemin_FichierInterfaceTexte("Patient_INS.par"); }

// The three ways of asking, with their templates.
enum class Sorte { carte, traits, ins };
struct Gabarits {
  const char* enveloppe;
  const char* enveloppe_mutuelle;
  const char* corps;
};
// The mutual-authentication mode changes the envelope but not the body. Sorte::ins leaves the
// switch and takes the final return; without a default case, a compiler can warn here when a new
// Sorte is not handled.
Gabarits gabarits(Sorte s) {
  switch (s) {
    case Sorte::carte: return {"INSVenv.txt", "INSAMVenv.txt", "INSVbody.txt"};
    case Sorte::traits: return {"INSSenv.txt", "INSAMSenv.txt", "INSSbody.txt"};
    case Sorte::ins: break;
  }
  return {"INSRenv.txt", "INSAMRenv.txt", "INSRbody.txt"};
}

// The process-wide state of the queries: the answer buffer, and the query a report run makes.
struct EtatINSi {
  std::unique_ptr<char[]> reponse;
  // Kept here because the report runner is given a lambda without captures, which has no other way
  // to learn which query to run.
  Sorte rapport = Sorte::carte;
};
EtatINSi& etat() {
  static EtatINSi e;
  return e;
}

// -- the services' own places --------------------------------------------------------------------

// The stored assertion of the slot, or a new one; the slot given back to 0 either way.
int32_t assertion_cps() { return Cps_AssertionEmplacement(kSlotAssertion, kAvecAttributs, kAvecAttributs); }
int echanger(int64_t fenetre, char* resultat, int32_t taille) {
  return Teleservice_Appeler(fenetre, 0, kDrapeauxEchange, resultat, taille);
}

// Until the queries are installed, each call is named as not available and fails.
constexpr ServicesINSi kReplis{
    [] { Service_NonDisponible("INSi.pelv_charge"); return 0; },
    [] { Service_NonDisponible("INSi.assertion_cps"); return 0; },
    [] { Service_NonDisponible("INSi.carte_orbile_presente"); return 0; },
    [] { Service_NonDisponible("INSi.carte_orbile_patient"); return 0; },
    [](const char*) { Service_NonDisponible("INSi.assertion_orbile"); return 0; },
    [] { Service_NonDisponible("INSi.ecarte_active"); return 0; },
    [] { Service_NonDisponible("INSi.ecarte_valide"); return 0; },
    // The card application's assertion belongs to the invoice builder's services.
    [] { Service_NonDisponible("INSi.EcrireAssertionOrbile"); return 0; },
    [](int64_t, char* r, int32_t t) {
      // For the exchange 0 means success, so this replacement fails with 1, unlike the others. It
      // also empties the buffer, and une_requete then reports its general message.
      Service_NonDisponible("INSi.echanger");
      if (t > 0) r[0] = '\0';
      return 1;
    },
    [](int64_t) { Service_NonDisponible("INSi.definir_traits"); return 0; },
    [](int64_t) { Service_NonDisponible("INSi.definir_traits_ins"); return 0; }};

using thelvane::runtime::Service;
// Ties each service's name to its member and starts from the replacements above. The family is
// built on first use and lives as long as the process.
auto& famille() {
  using S = ServicesINSi;
  static thelvane::runtime::ServicesInstallables f(
      "INSi", kReplis, Service{"pelv_charge", &S::pelv_charge},
      Service{"assertion_cps", &S::assertion_cps},
      Service{"carte_orbile_presente", &S::carte_orbile_presente},
      Service{"carte_orbile_patient", &S::carte_orbile_patient},
      Service{"assertion_orbile", &S::assertion_orbile}, Service{"ecarte_active", &S::ecarte_active},
      Service{"ecarte_valide", &S::ecarte_valide},
      Service{"assertion_appli_carte", &S::assertion_appli_carte}, Service{"echanger", &S::echanger},
      Service{"definir_traits", &S::definir_traits},
      Service{"definir_traits_ins", &S::definir_traits_ins});
  return f;
}
const ServicesINSi& services() { return famille().en_place(); }

// -- reports ---------------------------------------------------------------------------------------

// Reports the message as the service's error; the query's result 0.
int32_t erreur(int64_t fenetre, const std::string& message) {
  KOB_Err_Message(fenetre, message.c_str(), titre(), kDrapeauErreur);
  return 0;
}
// The same for a step that stops its query: false.
bool refuser(int64_t fenetre, const std::string& message) { return erreur(fenetre, message) != 0; }
void tracer(std::string_view texte) { Fen_AjouterChaine(Fen_Trace(), std::string(texte).c_str()); }

// -- one request -----------------------------------------------------------------------------------

// The practitioner as the patient card's assertion names him: in mutual-authentication mode an
// ADELI number beginning with '8' is presented with '4' in its place.
std::string emetteur_assertion_orbile(bool mutuelle) {
  std::string adeli = cle("PS", "ADELI", "", 32);
  // For example 812345678 is presented as 412345678. An empty number, another first digit or the
  // ordinary mode leaves it unchanged.
  if (mutuelle && !adeli.empty() && adeli[0] == '8') adeli[0] = '4';
  return adeli;
}

// The patient card's assertion of the card query; false when reported.
bool assertion_patient(int64_t fenetre, bool mutuelle) {
  const ServicesINSi& s = services();
  // Cleared first, so that an "O" from an earlier patient cannot survive a failure or the lack of
  // a card. It is written again only after an assertion has succeeded.
  ecrire("Standard", "Orbile", nullptr);
  if (s.carte_orbile_presente() != 0) {
    if (s.carte_orbile_patient() == 0) return refuser(fenetre, "Carte Orbile retirée ou substituée"_w1252.c_str());
    if (s.assertion_orbile(emetteur_assertion_orbile(mutuelle).c_str()) == 0)
      return refuser(fenetre, "Echec dans le calcul de l'assertion Orbile");
    ecrire("Standard", "Orbile", "O");
  } else if (s.ecarte_active() != 0) {
    if (s.ecarte_valide() == 0)
      return refuser(fenetre,
                    "Authentification patient expirée (une nouvelle authentification apOB doit être réalisée)"_w1252.c_str());
    if (s.assertion_appli_carte() == 0) return refuser(fenetre, "Echec dans le calcul de l'assertion Orbile");
    ecrire("Standard", "Orbile", "O");
  }
  return true;
}

// One request of any of the three queries, up to the answer's [INS] `Code` in `code`. False when
// it failed (reported).
bool une_requete(int64_t fenetre, Sorte sorte, std::string* code) {
  const ServicesINSi& s = services();
  const bool mutuelle = oui("INSi", "Authentification_mutuelle");
  const Gabarits g = gabarits(sorte);
  ecrire("Host", "URL", cle("INSi", "URL", "/lps", kTailleReglage).c_str());
  ecrire("Host", "Host", cle("INSi", "Host", "services-ps.ameli.fr", kTailleReglage).c_str());
  ecrire("Host", "Rootcert", cle("INSi", "Rootcert", "RootcertC_TLSi.pem", kTailleReglage).c_str());
  // A value set in [INSi] takes the place of the template whatever the kind of query; the names
  // from gabarits are only defaults.
  ecrire("Requete", "Envelope",
         cle("INSi", "Envelope", mutuelle ? g.enveloppe_mutuelle : g.enveloppe, kTailleReglage).c_str());
  ecrire("Requete", "Body", cle("INSi", "Body", g.corps, kTailleReglage).c_str());
  // The library is not asked for when Accept_APIKW is "O", thanks to the short circuit.
  if (!oui("KORUM-Orbile", "Accept_APIKW") && s.pelv_charge() == 0)
    return refuser(fenetre, "Erreur au chargement de la librairie PELV - erreur d'installation");
  // The practitioner's assertion is needed only outside mutual authentication; the patient's,
  // below, concerns only the card query.
  if (!mutuelle && s.assertion_cps() == 0)
    return refuser(fenetre,
                  "Echec dans le calcul de l'assertion CPS - vérifier la présence et le type de carte CPS"_w1252.c_str());
  if (sorte == Sorte::carte && !assertion_patient(fenetre, mutuelle)) return false;
  char version[16] = {};
  VersionApplication(nullptr, version);
  // The version is cut to four characters: 7.10.3 would be written as 7.10.
  version[4] = '\0';
  ecrire("Standard", "Version_LPS", version);
  char* reponse = etat().reponse.get();
  // The same buffer serves the repeated requests of a query, so it is emptied to keep the previous
  // answer from being read again.
  reponse[0] = '\0';
  const int r = s.echanger(fenetre, reponse, static_cast<int32_t>(kTailleReponse));
  // Ends the text inside the buffer even if the exchange filled it completely.
  reponse[kTailleReponse - 1] = '\0';
  std::size_t avant = 0;
  // Done before the result is tested, so a failed exchange also replaces the answer file. `avant`
  // receives the length of the readable text ahead of the first section: the window shows that
  // part, the trace the whole answer.
  INSi_EcrireReponsePar(reponse, &avant);
  tracer("\n\n");
  tracer(reponse);
  Fen_AjouterChaine(fenetre, std::string(reponse, avant).c_str());
  if (r != 0) {
    // The exchange's text without the blank lines around it: a log that opens on a line end
    // would show an empty message.
    std::string_view texte = reponse;
    const std::size_t debut = texte.find_first_not_of(" \r\n");
    // A text made only of blanks gives npos, which substr would reject with an exception, hence
    // the separate case.
    texte = debut == std::string_view::npos ? std::string_view() : texte.substr(debut);
    // On an empty text the search returns npos, and adding 1 wraps it to 0, so the result stays
    // empty. "\r\nRefus\r\n" comes out as "Refus".
    texte = texte.substr(0, texte.find_last_not_of(" \r\n") + 1);
    return refuser(fenetre, !texte.empty()
                               ? std::string(texte)
                               : "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str());
  }
  *code = cle("INS", "Code", "", 3, reponse_par().c_str());
  return true;
}

// Removes the last answer and allocates the buffer of a new query; false when reported.
bool commencer(int64_t fenetre) {
  // The old answer goes before anything can fail, so that a query stopped early does not leave
  // another patient's identity to be read.
  INSi_EffacerReponse();
  // The non-throwing form gives null on failure, which can be reported here; an exception would
  // end in proteger as a 0 without a message.
  etat().reponse.reset(new (std::nothrow) char[kTailleReponse]);
  if (!etat().reponse) return refuser(fenetre, "Erreur interne d'allocation");
  etat().reponse[0] = '\0';
  return true;
}

// Makes one or two requests. With DUPONT as usual name and MARTIN as birth name, the first asks
// with MARTIN; if the code is not "00", DUPONT is written as birth name and a second request
// follows. The names are then equal, which ends the loop.
int32_t requete_carte(int64_t fenetre) {
  if (!commencer(fenetre)) return 0;
  for (;;) {
    INSi_EcrireEnteteCarte(fenetre);
    std::string code;
    if (!une_requete(fenetre, Sorte::carte, &code)) return 0;
    const std::string ins = cle("INS", "INS", "", 17, reponse_par().c_str());
    // The INS is kept as soon as the answer holds one, before the code is looked at.
    if (!ins.empty()) {
      const std::string patient = Chemin_FichierInterfaceTexte("Patient.par");
      // The file receives an identity, so it is prepared as private before the first write to it.
      Ini_PreparerFichierPrive(patient.c_str());
      // The section name follows the patient flow's version: accented for version 0, unaccented
      // otherwise.
      WritePrivateProfileString(VersionFluxPatient() == 0 ? ben() : "Beneficiaire", "INS", ins.c_str(),
                                patient.c_str());
      Ini_ViderSiModifie(patient.c_str());
    }
    if (code == "00") break;
    // Not found: once more with the usual name as birth name, when they differ.
    std::string naissance = cle(ben(), "Nom_naissance", "", 32);
    // When the beneficiary has no birth name of his own, the insured person's is compared instead.
    if (naissance.empty()) naissance = cle("Assuré"_w1252.c_str(), "Nom_naissance", "", 32);
    const std::string usuel = cle(ben(), "Nom", "", 32);
    tracer("Question du bouclage éventuel sur les différents noms :"_w1252.c_str());
    tracer("\nNom usuel : " + usuel + "\nNom patronymique : " + naissance + "\n");
    // Without two different names, a second request would repeat the first.
    if (usuel.empty() || naissance.empty() || usuel == naissance) break;
    ecrire(ben(), "Nom_naissance", usuel.c_str());
  }
  // Leaving the loop removes the key, so the name substituted for the second request is not taken
  // for a birth name by the next query.
  ecrire(ben(), "Nom_naissance", nullptr);
  // 1 tells that the requests were carried out, whatever the last code was.
  return 1;
}

// The queries by traits and by INS: each first name of the list in turn, then all of them.
int32_t requete_liste_prenoms(int64_t fenetre, Sorte sorte) {
  const ServicesINSi& s = services();
  const bool traits = sorte == Sorte::traits;
  // The entry comes before commencer: if it is incomplete, the last answer and its file are left
  // as they were.
  if ((traits ? s.definir_traits(fenetre) : s.definir_traits_ins(fenetre)) == 0)
    return erreur(fenetre, traits ? "Définition patient incomplète"_w1252.c_str()
                                  : "Définition patient/INS incomplète"_w1252.c_str());
  if (!commencer(fenetre)) return 0;
  const char* cle_liste = traits ? "Prenom" : "ListePrenom";
  // Kept aside because the loop overwrites this same key with one element after another.
  const std::string liste = cle("Standard", cle_liste, "", 256);
  int k = 0;
  // k counts separators, so JEAN,PAUL gives 1. The index n then runs through 0, 1 and 2, the last
  // being the extra pass made after the separate names. Without a separator, k is 0 and a single
  // request is made.
  for (char c : liste) k += c == '+' || c == ',' || c == ';' ? 1 : 0;
  for (int n = 0;;) {
    const char* element = Liste_ElementTexte(liste.c_str(), n);
    ecrire("Standard", cle_liste, element != nullptr ? element : "");
    // Comes after the key is written, since the header reads the first name from [Standard].
    INSi_EcrireEnteteTraits(fenetre);
    std::string code;
    // A failed exchange leaves the list key on the name it asked for.
    if (!une_requete(fenetre, sorte, &code)) return 0;
    if (code == "00") break;
    if (n < k) ++n;
    else if (n == k && k > 0) n = k + 1;
    else break;
  }
  // Puts the full list back, whether a name was found or the passes ran out.
  ecrire("Standard", cle_liste, liste.c_str());
  return 1;
}

// Keeps exceptions from reaching the callers of the public queries: they become the failure result
// 0, without a message of their own.
template <typename F>
int32_t proteger(F f) {
  try {
    return f();
  } catch (...) {
    return 0;
  }
}

// -- the commands ------------------------------------------------------------------------------

int32_t executer_sorte(int64_t fenetre, Sorte s) {
  switch (s) {
    case Sorte::carte: return INSi_RequeteCarte(fenetre);
    case Sorte::traits: return INSi_RequeteTraits(fenetre);
    case Sorte::ins: break;
  }
  return INSi_RequeteINS(fenetre);
}

// A menu query: through the report runner when [INSi] `Debug` is "O", the answer buffer freed
// after it either way.
void commande_requete(int64_t fenetre, Sorte s) {
  if (oui("INSi", "Debug")) {
    // Must be set before the runner starts, as its callback reads the kind of query from there.
    etat().rapport = s;
    Rapport_ExecuterAvecSuite([](int64_t f) { executer_sorte(f, etat().rapport); }, titre(), titre_commande(),
                              [](int64_t) { INSi_LibererReponse(); }, nullptr);
    return;
  }
  executer_sorte(fenetre, s);
  INSi_LibererReponse();
}

void commande_carte(int64_t fenetre, CodeCommande) {
  // The card query needs both the practitioner's card and a patient; the two others do without the
  // patient, whose traits are entered. The second guard is not consulted when the first refuses.
  if (Garde_CartePS(fenetre, titre_commande()) == 0 || Garde_Patient(fenetre, titre_commande()) == 0) return;
  commande_requete(fenetre, Sorte::carte);
}
void commande_traits(int64_t fenetre, CodeCommande) {
  if (Garde_CartePS(fenetre, titre_commande()) == 0) return;
  commande_requete(fenetre, Sorte::traits);
}
void commande_ins(int64_t fenetre, CodeCommande) {
  if (Garde_CartePS(fenetre, titre_commande()) == 0) return;
  commande_requete(fenetre, Sorte::ins);
}

// Stores the dialog's two boxes. Their indexes must match those of INSi_DialogueMode: 0 for the
// automatic mode, 1 for mutual authentication. With fewer than two values nothing is written and
// the result is 0.
int32_t valider_mode(int64_t, int32_t, char**, int32_t, int32_t, int32_t* cases, int32_t nombre,
                     int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  if (cases == nullptr || nombre < 2) return 0;
  ecrire("INSi", "Automatique", cases[0] != 0 ? "O" : "N");
  ecrire("INSi", "Authentification_mutuelle", cases[1] != 0 ? "O" : "N");
  return 1;
}

}  // namespace

ServicesINSi INSi_DefinirServices(const ServicesINSi& s) { return famille().installer(s); }

int32_t INSi_RequeteCarte(int64_t fenetre) {
  return proteger([&] { return requete_carte(fenetre); });
}
int32_t INSi_RequeteTraits(int64_t fenetre) {
  return proteger([&] { return requete_liste_prenoms(fenetre, Sorte::traits); });
}
int32_t INSi_RequeteINS(int64_t fenetre) {
  return proteger([&] { return requete_liste_prenoms(fenetre, Sorte::ins); });
}

// The form of the card query handed to the card commands. It frees the buffer itself, as those
// callers do not hold it; the answer remains available in Patient_INS.par.
int32_t INSi_RequetePatient(int64_t fenetre) {
  const int32_t r = INSi_RequeteCarte(fenetre);
  INSi_LibererReponse();
  return r;
}

// May be called again with nothing allocated. A new request needs commencer first, since
// une_requete writes to the buffer without testing it.
int32_t INSi_LibererReponse() {
  etat().reponse.reset();
  return 1;
}

void INSi_EffacerReponse() { Ini_Supprimer(reponse_par().c_str()); }

// Splits the answer at its first section line. From "OK\n\n[INS]\nCode=00", `avant` receives 4 and
// the file gets the two last lines, ended by CR LF. A null answer counts as empty, and `avant` may
// be null. Returns 0 if the file could not be replaced.
int32_t INSi_EcrireReponsePar(const char* reponse, std::size_t* avant) {
  const std::string_view r = reponse != nullptr ? reponse : "";
  // The first line that is a section header.
  std::size_t debut = r.size();
  for (std::size_t p = 0; p < r.size();) {
    std::size_t f = r.find('\n', p);
    if (f == std::string_view::npos) f = r.size();
    std::string_view ligne = r.substr(p, f - p);
    // The CR is dropped before the test, otherwise a header ended by CR LF would not end in ']'
    // and would be missed.
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (ligne.size() >= 2 && ligne.front() == '[' && ligne.back() == ']') {
      debut = p;
      break;
    }
    // On a last line without a line end, f is the size, so p passes it and the loop stops.
    p = f + 1;
  }
  if (avant != nullptr) *avant = debut;
  std::string contenu;
  for (std::size_t p = debut; p < r.size();) {
    std::size_t f = r.find('\n', p);
    if (f == std::string_view::npos) f = r.size();
    std::string_view ligne = r.substr(p, f - p);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    contenu.append(ligne);
    contenu += "\r\n";
    p = f + 1;
  }
  const std::string chemin = reponse_par();
  // The old file is removed before the replacement, so that a failed write does not leave the
  // previous answer in its place.
  Ini_Supprimer(chemin.c_str());
  if (thelvane::plateforme::remplacer_fichier(chemin, contenu, kModeFlux) !=
      thelvane::plateforme::EchecRemplacement::aucun)
    return 0;
  // The conversion works from the file's path, so it has to follow the replacement.
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0) ConvertirParEnXML(chemin.c_str());
  return 1;
}

void INSi_EcrireEnteteCarte(int64_t fenetre) {
  const char* medico = "Médico_administratif"_w1252.c_str();
  std::string t = "Demande effectuée pour le bénéficiaire : "_w1252.c_str() + cle(ben(), "Nom") + " " +
                  cle(ben(), "Prénom"_w1252.c_str()) + "   régime - caisse - centre : "_w1252.c_str() +
                  cle(medico, "Code_régime"_w1252.c_str());
  const std::string caisse = cle(medico, "Caisse_gestionnaire");
  t += " ";
  // The values 000 for the fund and 9999 for the centre are left out of the line, but their
  // separating spaces stay.
  if (caisse != "000") t += caisse;
  const std::string centre = cle(medico, "Centre_gestionnaire");
  t += " ";
  if (centre != "9999") t += centre;
  t += "\n\n";
  Fen_AjouterChaine(fenetre, t.c_str());
}

// The query loop rewrites [Standard] between requests, so the name is read anew on each call.
void INSi_EcrireEnteteTraits(int64_t fenetre) {
  const std::string t = "Demande effectuée pour le bénéficiaire : "_w1252.c_str() + cle("Standard", "Nom") + " " +
                        cle("Standard", "Prenom") + "\n\n";
  Fen_AjouterChaine(fenetre, t.c_str());
}

// Shows the current settings as two boxes. The validation handler is registered before the dialog
// runs and is what writes the choices back to [INSi].
int32_t INSi_DialogueMode(int64_t fenetre) {
  Dlg_Taille(180, 70);
  Dlg_Cases(2, 600);
  Dlg_Case(0, oui("INSi", "Automatique") ? 1 : 0);
  Dlg_CasePosition(0, " INSi automatique en lecture de carte", 20, 8, 152, 15, 1);
  Dlg_Case(1, oui("INSi", "Authentification_mutuelle") ? 1 : 0);
  Dlg_CasePosition(1, " INSi en connexion par authent. mutuelle", 20, 28, 152, 15, 2);
  Dlg_SurValidation(valider_mode);
  return Dlg_Executer("Définir le mode de fonctionnement INSi"_w1252.c_str(), fenetre);
}

// The services are given by position, so their order must follow the members of ServicesINSi. Run
// this before any query or menu command of the family.
void INSi_Installer() {
  // The card side, the electronic patient card's session and assertion, the exchange and the
  // traits entry are built: named as installed.
  famille().installer(ServicesINSi{PELV_EstCharge, assertion_cps, ControlerPresenceCarteOrbile,
                                   ControlerCarteOrbileMedicoAdm, GenererAssertionOrbileEmetteur,
                                   EOB_ModeActif, EOB_SessionValide, EcrireAssertionOrbile, echanger,
                                   OBi_DefinirTraits, OBi_DefinirTraitsINS});
  Commande_DefinirGestionnaire(kCommandeCarte, commande_carte);
  Commande_DefinirGestionnaire(kCommandeTraits, commande_traits);
  Commande_DefinirGestionnaire(kCommandeINS, commande_ins);
  Commande_DefinirGestionnaire(kCommandeModeINSi, [](int64_t fenetre, CodeCommande) { INSi_DialogueMode(fenetre); });
  // Defining an empty set returns the one in place. Two members are changed and the set is put
  // back, which preserves the card commands' other services.
  ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  cartes.INSi_RequetePatient = INSi_RequetePatient;
  cartes.INSi_EffacerReponse = INSi_EffacerReponse;
  CommandesCartes_DefinirServices(cartes);
}
