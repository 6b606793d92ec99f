/*
 * Runs the shared medical record commands, from the menu handler to the formatted report. A
 * handler, except the one for the web application, first checks the practitioner's card; a request
 * then allocates the result buffer, writes its settings into [Host] and [Requete] of the main
 * profile, runs the exchange and formats the "key = value" lines it left in the buffer. The
 * exchange function receives only the buffer, so the profile sections must be complete before it
 * is called. The buffer and the two replaceable services live in one static state, and the buffer
 * is freed when the command ends.
 */
#include "requete_dmp.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "acces_dmp.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "echange_soap.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "impression.h"
#include "profils.h"
#include "tables_tab.h"
#include "visionneuse.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// The whole answer text of one request.
constexpr int32_t kTailleResultat = 65536;
// The exchange collects its text in a window of its own, apart from the report window.
constexpr int64_t kFenetreEchange = 0x444D50;
// Decoder family of the shared record, TLS authenticated by the CPS card.
constexpr uint32_t kDrapeauxEchange = ECHANGE_CARTE_CPS | ECHANGE_DMP;
constexpr int32_t kDrapeauErreur = 0x08;
// Sizes the settings are read into.
constexpr uint32_t kTailleRacineURL = 8;
constexpr uint32_t kTailleReglage = 80;
constexpr uint32_t kTailleCommande = 1024;
constexpr uint32_t kTailleAdresseWeb = 256;
// "DMP_31b" is exactly seven characters, the longest section name a schema can give.
constexpr std::size_t kTailleSection = 7;
constexpr const char* kHoteParDefaut = "services.dmp.fr";

const char* profil() { return Chemin_ProfilPrincipal(); }
std::string lire(const char* section, const char* cle, const char* defaut = "",
                 uint32_t taille = kTailleReglage) {
  return Ini_LireCle(section, cle, defaut, profil(), taille);
}
// A null pointer deletes the key, whereas an empty string would leave it present with an empty
// value.
void ecrire(const char* section, const char* cle, const std::string* valeur) {
  WritePrivateProfileString(section, cle, valeur == nullptr ? nullptr : valeur->c_str(),
                            profil());
}
void trace(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

// Gives the real exchange the signature of ServicesDMP::echanger, fixing the window and the flags
// so that a test replacement only has to fill a buffer.
int echanger_reel(char* resultat, int32_t taille) {
  return Teleservice_Appeler(kFenetreEchange, 0, kDrapeauxEchange, resultat, taille);
}

struct EtatDMP {
  ServicesDMP services{echanger_reel, Visionneuse_Lancer};
  std::unique_ptr<char[]> resultat;  // ResultatDMP: from step F1 to the command's finisher
};
// Built on first use, so a call made during the static initialisation of another unit still finds
// the services set.
EtatDMP& etat() {
  static EtatDMP e;
  return e;
}

void erreur(int64_t fenetre, const char* message) {
  KOB_Err_Message(fenetre, message, "DMP", kDrapeauErreur);
}

std::string titre_acces() {
  const std::string titre = "Accès au DMP"_w1252.c_str();
  return titre;
}

// What a fixed service's exchange uses.
struct Service {
  // Section of the main profile that holds the service's URL, Host and Body.
  const char* section;
  const char* corps;
  const char* section_bis;  // the second request's section, or null
  const char* corps_bis;
};
// Two services chain a second request: the submission-set search stays in DMP_F for both, while
// the import searches in DMP_F and then retrieves through DMP_R.
Service service(ServiceDMP s) {
  switch (s) {
    case ServiceDMP::TestExistence:
      return {"DMP_E", "TD0.2_test_exist.txt", nullptr, nullptr};
    case ServiceDMP::Autorisation:
      return {"DMP_A", "TD0.3_setAutorization.txt", nullptr, nullptr};
    case ServiceDMP::RechercheDocuments:
      return {"DMP_F", "TD3.1_FindDocuments.txt", nullptr, nullptr};
    case ServiceDMP::RechercheLots:
      return {"DMP_F", "TD3.1_FindSubmissionSets.txt", "DMP_F",
              "TD3.1_GetSubmissionSetAndContents.txt"};
    case ServiceDMP::Recuperation:
      return {"DMP_R", "TD3.2_RetrieveDocumentSet.txt", nullptr, nullptr};
    case ServiceDMP::ImportDocuments:
      return {"DMP_F", "TD3.1_FindDocuments.txt", "DMP_R", "TD3.2_RetrieveDocumentSet.txt"};
  }
  // Reached only by a value outside the enumeration, which is treated as the existence test.
  return {"DMP_E", "TD0.2_test_exist.txt", nullptr, nullptr};
}
// Covers the four fixed sections; any other name has no default path and gives an empty string.
const char* chemin_service_par_defaut(const char* section) {
  if (std::strcmp(section, "DMP_E") == 0) return "/si-dmp-server/v1/services/patients";
  if (std::strcmp(section, "DMP_A") == 0) return "/si-dmp-server/v1/services/habilitations";
  if (std::strcmp(section, "DMP_F") == 0) return "/si-dmp-server/v1/services/registry";
  if (std::strcmp(section, "DMP_R") == 0) return "/si-dmp-server/v1/services/repository";
  return "";
}

// The root prefix goes in front of the service path only when the whole fits in 80 bytes.
std::string url_service(const char* section, const char* defaut) {
  const std::string chemin = lire(section, "URL", defaut);
  const std::string racine = lire("DMP", "URLroot", "", kTailleRacineURL);
  // The strict comparison leaves room for a terminator: a 4-character prefix with a 75-character
  // path (79) is joined, with a 76-character path (80) the path is used alone.
  return racine.size() + chemin.size() < kTailleReglage ? racine + chemin : chemin;
}

// Steps F3 and F4: [Host] URL, Host and Rootcert of the section's service.
void ecrire_hote(const char* section, const char* url_par_defaut) {
  const std::string url = url_service(section, url_par_defaut);
  // An empty URL deletes the key, so the address of an earlier request cannot remain in [Host].
  ecrire("Host", "URL", url.empty() ? nullptr : &url);
  // The host is looked for in the service's section, then in [DMP], then falls back to the
  // built-in name.
  const std::string hote = lire(section, "Host", lire("DMP", "Host", kHoteParDefaut).c_str());
  ecrire("Host", "Host", &hote);
  const std::string racine = lire("DMP", "Rootcert", "RootcertC_DMP.pem");
  ecrire("Host", "Rootcert", &racine);
}

// Step F5 and the second request's keys of a fixed service.
void ecrire_requete(const Service& s) {
  const std::string enveloppe = lire("DMP", "Envelope", "Dmpenv.txt");
  ecrire("Requete", "Envelope", &enveloppe);
  const std::string corps = lire(s.section, "Body", s.corps);
  ecrire("Requete", "Body", &corps);
  if (s.section_bis == nullptr) {
    // Both second-request keys are deleted, because a search of submission sets or an import run
    // earlier may have left them in the profile.
    ecrire("Host", "URLbis", nullptr);
    ecrire("Requete", "Bodybis", nullptr);
    return;
  }
  const std::string url_bis = url_service(s.section_bis, chemin_service_par_defaut(s.section_bis));
  ecrire("Host", "URLbis", &url_bis);
  // The submission-set search names its second body under Bodybis of its own section; the
  // import takes the retrieval's Body.
  const char* cle_bis = std::strcmp(s.section_bis, s.section) == 0 ? "Bodybis" : "Body";
  const std::string corps_bis = lire(s.section_bis, cle_bis, s.corps_bis);
  ecrire("Requete", "Bodybis", &corps_bis);
}

// Runs the exchange into the result text; true on success.
bool executer_echange() {
  // Without a prepared buffer there is nowhere to put the answer, and the request counts as
  // failed.
  char* r = etat().resultat.get();
  if (r == nullptr) return false;
  // Emptied before the call, so that an exchange which writes nothing does not leave the previous
  // answer to be read as its own.
  r[0] = '\0';
  const int resultat = etat().services.echanger(r, kTailleResultat);
  // Ends the text inside the buffer whatever the exchange wrote, since later readers take it as a
  // C string.
  r[kTailleResultat - 1] = '\0';
  return resultat == ECHANGE_OK;
}

void echec_echange(int64_t fenetre) {
  erreur(fenetre, "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252
                      .c_str());
}

// A line's fields at every '=', blanks trimmed.
std::vector<std::string> champs(std::string_view ligne) {
  std::vector<std::string> resultat;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = ligne.find('=', debut);
    std::string_view c = ligne.substr(debut, fin == std::string_view::npos ? fin : fin - debut);
    // Carriage returns are trimmed with the blanks, so lines ending in CR LF give the same fields
    // as lines ending in LF.
    while (!c.empty() && (c.front() == ' ' || c.front() == '\t' || c.front() == '\r'))
      c.remove_prefix(1);
    while (!c.empty() && (c.back() == ' ' || c.back() == '\t' || c.back() == '\r'))
      c.remove_suffix(1);
    resultat.emplace_back(c);
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  return resultat;
}

template <typename F>
void pour_chaque_ligne(std::string_view texte, F f) {
  // A last line without a line feed is still passed on, while a final line feed adds no empty line
  // after it.
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    f(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
}

// One formatted line, "" for a hidden one.
std::string mettre_en_forme(const std::string& cle, const std::string& valeur) {
  // The buffers start empty, so a key missing from Dmpkeys falls into the '\0' case below and
  // begins a new line.
  char libelle[256] = {}, separateur[256] = {}, cloture[256] = {};
  const bool connue = Table_Lire(cle.c_str(), cle.size(), 1, "Dmpkeys", libelle, sizeof libelle) == 1;
  if (connue) {
    // These two reads take no key: they depend on the row just found by Table_Lire, so they must
    // come before the lookup in Dmpvals further down.
    Table_LireColonne(2, "Dmpkeys", separateur, sizeof separateur);
    Table_LireColonne(3, "Dmpkeys", cloture, sizeof cloture);
  }
  std::string t;
  switch (separateur[0]) {
    case '\0':
    case '_':
      t = "\n";
      break;
    case ' ':
      t = " ";
      break;
    case '(':
      t = " ( ";
      break;
    case '-':
      t = " - ";
      break;
    case '/':
      t = " / ";
      break;
    // A separator code of 0 hides the whole line, label and value included.
    case '0':
      return {};
    default:
      break;
  }
  // An unknown key is shown under its own name, so key K with value V gives a new line "K : V". A
  // known key whose label is empty or "_" shows its value alone.
  if (!connue)
    t += cle + " : ";
  else if (libelle[0] != '\0' && std::strcmp(libelle, "_") != 0)
    t += std::string(libelle) + " : ";
  char texte[1024] = {};
  // The value is replaced by its text from Dmpvals when the table has one, and is otherwise shown
  // as received.
  if (!valeur.empty() &&
      Table_Lire(valeur.c_str(), valeur.size(), 1, "Dmpvals", texte, sizeof texte) == 1)
    t += texte;
  else
    t += valeur;
  switch (cloture[0]) {
    case '/':
      t += " /";
      break;
    case '.':
      t += ".";
      break;
    case ')':
      t += " )";
      break;
    default:
      break;
  }
  return t;
}

// A path the decoder wrote: a bare name directly in the interface folder, naming a regular file
// (a link is not followed).
bool document_recu(const std::string& chemin) {
  const std::size_t barre = chemin.rfind('/');
  if (barre == std::string::npos) return false;
  const std::string nom = chemin.substr(barre + 1);
  if (nom.empty() || nom == "." || nom == ".." || nom.find('\\') != std::string::npos)
    return false;
  // The path is rebuilt from the bare name and compared as a whole, so the same name under another
  // folder is rejected.
  if (Chemin_FichierInterfaceTexte(nom.c_str()) != chemin) return false;
  struct stat st {};
  return ::lstat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A fixed service: its dialog first, then F1 to F5, the exchange and the formatting.
int32_t requete_fixe(int64_t fenetre, ServiceDMP s, int32_t (*dialogue)()) {
  // The dialog comes before any allocation or output: when it answers 0, the report stays
  // untouched and no exchange is run.
  if (dialogue != nullptr && dialogue() == 0) return 0;
  if (DMP_PreparerResultat(fenetre) == 0) return 0;
  return DMP_EchangerService(fenetre, s);
}

template <typename F>
int32_t protegee(int64_t fenetre, F f) {
  try {
    return f();
  } catch (...) {
    erreur(fenetre, "Erreur interne d'allocation");
    return 0;
  }
}

// -- the commands ------------------------------------------------------------------------------

int32_t recuperer(int64_t fenetre) {
  // The formatted result is already in the report when the documents are opened. The answer is 1
  // even when no document qualifies, and the buffer stays allocated for the command's finisher.
  if (requete_fixe(fenetre, ServiceDMP::Recuperation, nullptr) == 0) return 0;
  const char* r = etat().resultat.get();
  for (const std::string& d : DMP_DocumentsRecus(r == nullptr ? "" : r))
    DMP_OuvrirFichier(d.c_str());
  return 1;
}

// Drops the return value so that the release fits the signature of the report's follow-up
// function.
void liberer(int64_t fenetre) { DMP_LibererResultat(fenetre); }

// The buffer is freed by the follow-up passed here, not by the requests, which leave it allocated
// on success and on failure alike.
void rapport(Rapport_Fonction remplir) {
  Rapport_ExecuterAvecSuite(remplir, titre_acces().c_str(), "DMPi", liberer, nullptr);
}

bool carte_ps(int64_t fenetre) { return Garde_CartePS(fenetre, titre_acces().c_str()) != 0; }

void commande_parametrage(int64_t fenetre, CodeCommande) {
  if (!carte_ps(fenetre)) return;
  protegee(fenetre, [] { return DMP_DialogueCadreExercice(); });
  // Run whatever the dialog answered, even after an exception, because the settings that the
  // access state was based on may have changed.
  DMP_ReinitialiserAcces();
}
void commande_insc(int64_t fenetre, CodeCommande) {
  if (!carte_ps(fenetre)) return;
  protegee(fenetre, [] { return DMP_DialogueINSC(); });
  DMP_ReinitialiserAcces();
}
// The card check is the whole command, so its result is not used.
void commande_carte(int64_t fenetre, CodeCommande) { carte_ps(fenetre); }

// The request is a template argument, not a captured value: the lambda therefore captures nothing
// and converts to the plain function pointer that the report expects.
template <int32_t (*F)(int64_t)>
void commande_rapport(int64_t fenetre, CodeCommande) {
  if (!carte_ps(fenetre)) return;
  rapport([](int64_t f) { protegee(f, [f] { return F(f); }); });
}

// With [DMP] Debug set the request gets a report of its own; otherwise it writes into the window
// of the command.
void commande_schema(int64_t fenetre, CodeCommande) {
  if (!carte_ps(fenetre)) return;
  if (Ini_LireOuiNon("DMP", "Debug", 0, profil()) != 0) {
    rapport([](int64_t f) { protegee(f, [f] { return DMP_RequeteSchema(f); }); });
    return;
  }
  protegee(fenetre, [fenetre] { return DMP_RequeteSchema(fenetre); });
  // No report runs on this path, so no follow-up would free the buffer.
  DMP_LibererResultat(fenetre);
}

void commande_application_web(int64_t fenetre, CodeCommande) {
  protegee(fenetre, [] { return DMP_OuvrirApplicationWeb(); });
}

}  // namespace

// -- the requests --------------------------------------------------------------------------------

int32_t DMP_PreparerResultat(int64_t fenetre) {
  // A buffer still held from an earlier step is reused. The allocation does not throw, which is
  // why the pointer is tested afterwards.
  auto& r = etat().resultat;
  if (!r) r.reset(new (std::nothrow) char[kTailleResultat]);
  if (!r) {
    erreur(fenetre, "Erreur interne d'allocation");
    return 0;
  }
  r[0] = '\0';
  DMP_EcrireEnteteBeneficiaire(fenetre);
  return 1;
}

// DMP_PreparerResultat must have run first: with no buffer the exchange is not attempted and the
// connection error is shown.
int32_t DMP_EchangerService(int64_t fenetre, ServiceDMP s) {
  const Service sv = service(s);
  ecrire_hote(sv.section, chemin_service_par_defaut(sv.section));
  ecrire_requete(sv);
  if (!executer_echange()) {
    echec_echange(fenetre);
    return 0;
  }
  DMP_AfficherResultat(fenetre);
  return 1;
}

bool DMP_SchemaParametre(const char* parametre, std::string& section, std::string& modele) {
  // At least three characters make positions 1 and 2 valid, and position 3 is then at worst the
  // terminator. The first character is not examined.
  if (parametre == nullptr || std::strlen(parametre) < 3) return false;
  const char d1 = parametre[1], d2 = parametre[2];
  // The casts matter: a negative char passed to isdigit would be undefined behaviour.
  if (std::isdigit(static_cast<unsigned char>(d1)) == 0 ||
      std::isdigit(static_cast<unsigned char>(d2)) == 0)
    return false;
  std::string schema{d1, d2};
  const char l = parametre[3];
  // Upper case is folded to lower case, and a letter beyond d is ignored: "X31B" gives TD31b.txt,
  // "X31z" gives TD31.txt with section DMP_31.
  if (l >= 'A' && l <= 'D') schema += static_cast<char>(l - 'A' + 'a');
  if (l >= 'a' && l <= 'd') schema += l;
  section = ("DMP_" + schema).substr(0, kTailleSection);
  modele = "TD" + schema + ".txt";
  return true;
}

int32_t DMP_RequeteSchema(int64_t fenetre) {
  std::string section, modele;
  // A parameter that names no schema ends the command quietly, before any allocation or profile
  // change.
  if (!DMP_SchemaParametre(szParam_KOB, section, modele)) return 0;
  std::string annonce = "\nRequête DMP suivant le schéma : "_w1252.c_str();
  trace(annonce += modele);
  // Removes ".txt", so that TD31b.txt is looked up in Dmpurls as TD31b.
  const std::string cle = modele.substr(0, modele.size() - 4);
  char url[kTailleReglage] = {};
  // A schema missing from the table has an empty default path; [Host] URL then depends on the
  // section's own URL and on the root prefix.
  if (Table_Lire(cle.c_str(), cle.size(), 1, "Dmpurls", url, sizeof url) == 1)
    trace("\nURL : " + std::string(url));
  else
    url[0] = '\0';
  if (DMP_PreparerResultat(fenetre) == 0) return 0;
  ecrire_hote(section.c_str(), url);
  // Unlike the fixed services, a schema may name its own envelope; the one of [DMP] is only its
  // default.
  const std::string enveloppe =
      lire(section.c_str(), "Envelope", lire("DMP", "Envelope", "Dmpenv.txt").c_str());
  ecrire("Requete", "Envelope", &enveloppe);
  const std::string corps = lire(section.c_str(), "Body", modele.c_str());
  ecrire("Requete", "Body", &corps);
  ecrire("Host", "URLbis", nullptr);
  ecrire("Requete", "Bodybis", nullptr);
  const bool ok = executer_echange();
  // The raw answer is traced before the outcome is tested, so a failed exchange leaves its text
  // there too. The buffer exists here because DMP_PreparerResultat succeeded.
  trace("\n\n" + std::string(etat().resultat.get()));
  if (!ok) {
    echec_echange(fenetre);
    return 0;
  }
  DMP_AfficherResultat(fenetre);
  return 1;
}

int32_t DMP_PreparerTestExistence(int64_t fenetre) {
  return requete_fixe(fenetre, ServiceDMP::TestExistence, nullptr);
}
int32_t DMP_PreparerAutorisation(int64_t fenetre) {
  return requete_fixe(fenetre, ServiceDMP::Autorisation, DMP_DialogueAutorisation);
}
int32_t DMP_PreparerRechercheDocuments(int64_t fenetre) {
  return requete_fixe(fenetre, ServiceDMP::RechercheDocuments, DMP_DialogueRechercheDocuments);
}
int32_t DMP_PreparerRechercheLots(int64_t fenetre) {
  return requete_fixe(fenetre, ServiceDMP::RechercheLots, DMP_DialogueRechercheLots);
}
int32_t DMP_PreparerRecuperation(int64_t fenetre) { return recuperer(fenetre); }
int32_t DMP_PreparerImportDocuments(int64_t fenetre) {
  // The import asks for the same criteria as the document search, then retrieves through its
  // second request.
  return requete_fixe(fenetre, ServiceDMP::ImportDocuments, DMP_DialogueRechercheDocuments);
}

int32_t DMP_LibererResultat(int64_t) {
  // Resetting an empty pointer does nothing, so a second release is harmless.
  etat().resultat.reset();
  return 1;
}

std::string DMP_MiseEnForme(std::string_view resultat) {
  std::string t;
  pour_chaque_ligne(resultat, [&t](std::string_view ligne) {
    const std::vector<std::string> c = champs(ligne);
    if (c.size() < 2) return;
    // The first and last fields are used: "a = b = c" is shown as key a with value c. Lines
    // without '=' are left out.
    t += mettre_en_forme(c.front(), c.back());
  });
  return t;
}

int32_t DMP_AfficherResultat(int64_t fenetre) {
  const char* r = etat().resultat.get();
  Fen_AjouterChaine(fenetre, DMP_MiseEnForme(r == nullptr ? "" : r).c_str());
  return 1;
}

// Paths are returned in the order of the lines, repeats included. A path that fails the check goes
// to the trace and does not stop the others.
std::vector<std::string> DMP_DocumentsRecus(std::string_view resultat) {
  std::vector<std::string> documents;
  pour_chaque_ligne(resultat, [&documents](std::string_view ligne) {
    const std::vector<std::string> c = champs(ligne);
    if (c.size() < 2) return;
    if (c.front() != "Fichier_mis_en_forme" && c.front() != "Fichier_inclus") return;
    if (document_recu(c.back()))
      documents.push_back(c.back());
    else
      trace("\nDMP : document hors du dossier d'interface non ouvert : " + c.back());
  });
  return documents;
}

int32_t DMP_OuvrirFichier(const char* chemin) {
  const std::string commande =
      Ini_LireCle(Ini_SectionParametres(), "Display_command", "open", profil(), kTailleCommande);
  // The viewer's command line is held to 1024 bytes: a path that does not fit is not opened.
  const std::string adresse = chemin == nullptr ? "" : chemin;
  // The 3 extra bytes count towards the limit: with the 4-character command "open", a path of 1016
  // characters gives 1023 and is opened, one of 1017 gives 1024 and is not. The answer is 1 in
  // both cases.
  if (adresse.empty() || commande.size() + adresse.size() + 3 >= kTailleCommande) return 1;
  // The address is passed apart from the command's words, so a blank in a path does not split it.
  etat().services.lancer(Visionneuse_Mots(commande.c_str()), adresse);
  return 1;
}

int32_t DMP_OuvrirApplicationWeb() {
  const std::string port = Ini_LireCle(Ini_SectionParametres(), "Web_serveur_port", "8080",
                                       profil(), kTailleAdresseWeb);
  const std::string page =
      Ini_LireCle("DMP", "Application", "qeldmp/index.html", profil(), kTailleAdresseWeb);
  std::string adresse = "http://localhost:" + port + "/" + page + "?hidden";
  // An address that is too long is cut to 255 characters, where DMP_OuvrirFichier would skip an
  // overlong path.
  if (adresse.size() >= kTailleAdresseWeb) adresse.resize(kTailleAdresseWeb - 1);
  return DMP_OuvrirFichier(adresse.c_str());
}

// Returns the previous services so that a test can put them back. A null member selects the real
// function, which keeps both pointers callable.
ServicesDMP DMP_DefinirServices(const ServicesDMP& services) {
  const ServicesDMP avant = etat().services;
  etat().services.echanger = services.echanger != nullptr ? services.echanger : echanger_reel;
  etat().services.lancer = services.lancer != nullptr ? services.lancer : Visionneuse_Lancer;
  return avant;
}

// Commands 502 to 508 share one handler template and differ only in the request it runs; the
// others have handlers of their own.
void DMP_Installer() {
  Commande_DefinirGestionnaire(501, commande_parametrage);
  Commande_DefinirGestionnaire(502, commande_rapport<DMP_PreparerTestExistence>);
  Commande_DefinirGestionnaire(503, commande_rapport<DMP_PreparerAutorisation>);
  Commande_DefinirGestionnaire(504, commande_rapport<DMP_PreparerRechercheDocuments>);
  Commande_DefinirGestionnaire(505, commande_rapport<DMP_PreparerRechercheLots>);
  Commande_DefinirGestionnaire(506, commande_rapport<DMP_PreparerRecuperation>);
  Commande_DefinirGestionnaire(507, commande_rapport<DMP_AccesPatient>);
  Commande_DefinirGestionnaire(508, commande_rapport<DMP_PreparerImportDocuments>);
  Commande_DefinirGestionnaire(509, commande_schema);
  Commande_DefinirGestionnaire(521, commande_insc);
  Commande_DefinirGestionnaire(522, commande_carte);
  Commande_DefinirGestionnaire(531, commande_application_web);
}
