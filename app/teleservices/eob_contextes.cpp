// The electronic patient card's context requests: the frame they share (settings, CPS
// assertion, exchange, statistics, answer file, messages) and what each does with its answer.
// What is read from the answer is bounded before use: the record zone is sized from the values
// it will hold and every group and field is inserted against that capacity.
#include "eob_contextes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appels_kob.h"
#include "assertions_cps.h"
#include "beneficiaires.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "commandes_ecarte.h"
#include "commandes_facture.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogues_lots.h"
#include "dossier_application.h"
#include "echange_soap.h"
#include "eob_interne.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "flux_patient.h"
#include "flux_xml.h"
#include "impression.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "services_installables.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace eob {

const char* profil() { return Chemin_ProfilPrincipal(); }
std::string cle(const char* section, const char* nom, const char* defaut, uint32_t taille,
                const char* fichier) {
  // A null file name stands for the main profile, so reads of settings leave it out, while reads
  // of the answer pass the path of Patient_EOB.par.
  return Ini_LireCle(section, nom, defaut, fichier != nullptr ? fichier : profil(), taille);
}
void ecrire(const char* section, const char* nom, const char* valeur) {
  // A null value deletes the key, as in the Windows call of this name. EOB_Requete relies on that
  // to forget EOB_date, Rang and the plain Token.
  WritePrivateProfileString(section, nom, valeur, profil());
}
std::string chemin_patient() {
  char t[1024];
  Chemin_FichierInterface("Patient_EOB.par", t, sizeof t);
  return t;
}
void erreur(int64_t fenetre, const std::string& message, const char* titre) {
  KOB_Err_Message(fenetre, message.c_str(), titre, kDrapeauErreur);
}

// One state for the whole process, built on first use: the requests leave the answer buffer, the
// patient record and the signature error here for later calls. Nothing here locks it, and a
// request started inside another would replace the answer that the first is still reading, so
// requests must run one after the other.
Etat& etat() {
  static Etat e;
  return e;
}

namespace {

int echanger(int64_t fenetre, char* resultat, int32_t taille) {
  return Teleservice_Appeler(fenetre, 0, kDrapeauxEchange, resultat, taille);
}
// The assertion of slot 2, the slot of the electronic-card requests; slot 0 selected again.
int32_t assertion_cps() { return Cps_AssertionEmplacement(2, 0, 1); }

// The fallbacks fail in the sense each entry gives to its result: 0 is the failure for pelv_charge
// and assertion_cps, but for the exchange 0 is success, so its fallback returns 1.
constexpr ServicesEOB kReplis{
    [] { Service_NonDisponible("EOB.pelv_charge"); return 0; },
    [] { Service_NonDisponible("EOB.assertion_cps"); return 0; },
    [](int64_t, char* r, int32_t t) {
      Service_NonDisponible("EOB.echanger");
      // The caller reads the buffer as a string even after a failure, so it is left empty rather
      // than unset; a size of 0 leaves no byte to write.
      if (t > 0) r[0] = '\0';
      return 1;
    }};

using thelvane::runtime::Service;
auto& famille() {
  using S = ServicesEOB;
  // Built on first use with the fallbacks in place. The name paired with each member pointer has
  // to match the one its fallback reports, or a message would point to the wrong service.
  static thelvane::runtime::ServicesInstallables f(
      "EOB", kReplis, Service{"pelv_charge", &S::pelv_charge},
      Service{"assertion_cps", &S::assertion_cps}, Service{"echanger", &S::echanger});
  return f;
}

// ---------------------------------------------------------------------------------------------
// Statistics: one line per request, fields each followed by ';'.

constexpr std::string_view kEnteteStatistiques =
    "MessageId;DateHeureRequete;DeltaDateHeureReponse;IdNationalPS";
// Who asked and for which patient: readable by the practice's account only.
constexpr mode_t kModePrive = 0600;

std::string aujourdhui() { return std::string(Date_Compacte()).substr(0, 8); }

// A single write may take part of the bytes, so the rest is offered again until nothing remains.
// An error or a write of 0 bytes gives up, and what was already written stays in the file.
bool ecrire_tout(int fd, std::string_view t) {
  while (!t.empty()) {
    const ssize_t n = ::write(fd, t.data(), t.size());
    if (n <= 0) return false;
    t.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Creates (or truncates) a private file; -1 when it cannot. An existing file keeps being private.
int creer_prive(const std::string& chemin, int drapeaux) {
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | drapeaux, kModePrive);
  // The mode given to open applies to a file being created and is reduced by the umask. Setting it
  // again on the descriptor also brings a file that already existed with wider rights back to
  // 0600. O_NOFOLLOW above makes the open fail when the last part of the path is a symbolic link.
  if (fd >= 0) ::fchmod(fd, kModePrive);
  return fd;
}

}  // namespace

// Appends one request to today's file. A problem with the path or the file is silently dropped, so
// that statistics never make a request fail.
void Statistique::ecrire_ligne(const std::string& ligne) {
  const std::string chemin = EOB_CheminStatistiques();
  if (chemin.empty()) return;
  const int fd = creer_prive(chemin, O_APPEND);
  if (fd < 0) return;
  struct stat s;
  std::string t;
  // A file of size 0 has just been created, or was left empty, and gets the column heads first.
  // The line break is written before the line and not after it: a new file holds the heads, a
  // break and the line, and the last line stays unterminated until the next request.
  if (::fstat(fd, &s) == 0 && s.st_size == 0) t = kEnteteStatistiques;
  t += "\r\n";
  t += ligne;
  ecrire_tout(fd, t);
  ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// The answer text as the trace window may show it: the token's value masked.

std::string sans_jeton(std::string_view texte) {
  // Works on a copy: the answer buffer and Patient_EOB.par must keep the real token, which
  // EOB_Requete reads from the file after the exchange.
  std::string t(texte);
  static constexpr std::string_view kCle = "EOB_token=";
  std::size_t p = 0;
  while ((p = t.find(kCle, p)) != std::string::npos) {
    p += kCle.size();
    // The value runs to the end of its line, or to the end of the text when no line break follows.
    // "EOB_token=abc" and a line break become "EOB_token=***" and the same break. The search
    // resumes at the mask, past the key just handled, so the loop advances and later occurrences
    // are masked too.
    const std::size_t fin = t.find_first_of("\r\n", p);
    t.replace(p, (fin == std::string::npos ? t.size() : fin) - p, "***");
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// The common frame.

Trame::Trame(int64_t fenetre, const char* section, bool contexte)
    : fenetre_(fenetre), section_(section), contexte_(contexte) {}

bool Trame::executer() {
  // The failure flag is cleared before the request and raised again on any failed step, so a
  // failure of the previous request does not show through. A caller that refuses the answer
  // afterwards, as EOB_RestituerContexte does, has to raise it itself.
  ECV_DefinirEchec(0);
  const bool fait = demander();
  if (!fait) ECV_DefinirEchec(1);
  return fait;
}

// Runs one exchange from start to end: settings copied, prerequisites checked, call timed, answer
// stored, errors told apart. The order matters, because the settings must be in [Host] and
// [Requete] before the exchange, and Patient_EOB.par must be written before [TLSi] is read from
// it.
bool Trame::demander() {
  Etat& e = etat();
  e.erreur_signature = 0;
  // The buffer belongs to the shared state and outlives this object, until the next request or
  // ECarte_LibererReponse. The nothrow form turns a lack of memory into the message below instead
  // of an exception.
  e.reponse.reset(new (std::nothrow) char[kTailleReponse]);
  if (!e.reponse) {
    erreur(fenetre_, "Erreur interne d'allocation", kTitreECarte);
    return false;
  }
  // An exchange that fails before writing anything then leaves an empty text, which the error
  // branch below tests to choose its message.
  e.reponse[0] = '\0';
  const char* s = section_;
  ecrire("Host", "URL", cle(s, "URL", "/wssoap/ecv10", 80).c_str());
  ecrire("Host", "Host", cle(s, "Host", kHoteParDefaut, 80).c_str());
  ecrire("Host", "Rootcert", cle(s, "Rootcert", "RootcertC_DigiCert.pem", 80).c_str());
  // What follows "EOB" in the section name goes into the default file names: section EOB gives
  // EOBenv.txt and EOBbody.txt, section EOB2 gives EOB2env.txt and EOB2body.txt. The section name
  // must therefore begin with three characters that can be skipped.
  const std::string suffixe = std::strcmp(s, "EOB") == 0 ? "" : std::string(s + 3);
  const std::string enveloppe = cle(s, "Envelope", ("EOB" + suffixe + "env.txt").c_str(), 80);
  ecrire("Requete", "Envelope", enveloppe.c_str());
  ecrire("Requete", "Body", cle(s, "Body", ("EOB" + suffixe + "body.txt").c_str(), 80).c_str());
  // Asked for by the context request alone among the requests here; restitution and destruction
  // pass false. A missing envelope file is taken to mean that the function is not in service on
  // this workstation, and is reported before any card or network work.
  if (contexte_) {
    char d[1024];
    Chemin_RepertoireScripts(d, sizeof d);
    struct stat st;
    if (::stat((std::string(d) + enveloppe).c_str(), &st) != 0) {
      KOB_Err_Message(fenetre_,
                      "La fonction apOB n'est actuellement pas en service sur votre PdT.\nVeuillez "
                      "contacter votre éditeur pour savoir s'il est possible de le faire."_w1252.c_str(),
                      "Ressources apOB absentes", kDrapeauErreur);
      return false;
    }
  }
  const ServicesEOB& sv = famille().en_place();
  // The card-signature library is required unless Accept_APIKW is set. The setting is tested
  // first, so pelv_charge is not even called when it is on.
  if (Ini_LireOuiNon("KORUM-Orbile", "Accept_APIKW", 0, profil()) == 0 && sv.pelv_charge() == 0) {
    erreur(fenetre_, "Erreur au chargement de la librairie PELV - erreur d'installation", kTitreECarte);
    return false;
  }
  if (sv.assertion_cps() == 0) {
    // Recorded apart from the other failures, so that the code that started the request can tell a
    // missing assertion from a failed exchange.
    assertion_echouee_ = true;
    erreur(fenetre_,
           "Echec dans le calcul de l'assertion CPS - vérifier la présence et le type de carte CPS"_w1252.c_str(),
           kTitreECarte);
    return false;
  }
  ecrire("Standard", "Version_LPS", "1.75");
  AfficherChampPanneau(fenetre_, kPanneauStatut,
                       "Interrogation pour un contexte d'authentification en cours...");
  // The clock is read just before the exchange and again just after it, so the assertion and the
  // settings do not count in the measured delay.
  const int64_t debut = Chrono_Millisecondes();
  const std::string horodatage = Date_Compacte();
  const int r = sv.echanger(-1, e.reponse.get(), static_cast<int32_t>(kTailleReponse));
  // Ends the text whatever the exchange wrote, so the string functions below stay inside the
  // buffer.
  e.reponse[kTailleReponse - 1] = '\0';
  char delta[32];
  // Milliseconds padded to nine digits: 1234 becomes 000001234.
  std::snprintf(delta, sizeof delta, "%09lld", static_cast<long long>(Chrono_Millisecondes() - debut));
  // The four values follow the order of the column heads in kEnteteStatistiques. The line is
  // written at one of three exits further down; an error returned by the service adds its code and
  // detail after these fields.
  statistique_ = cle("Standard", "MessageID", "", 40) + ";" + horodatage + ";" + delta + ";" +
                 cle("PS", "ADELI", "", 32) + ";";
  AfficherChampPanneau(fenetre_, kPanneauStatut,
                       "Interrogation pour un contexte d'authentification terminée"_w1252.c_str());

  const char* texte = e.reponse.get();
  std::size_t lisibles = 0;
  // Done before the result is tested, so that even after a failed exchange the file no longer
  // holds the previous patient's answer.
  EOB_EcrireFichierPatient(texte, &lisibles);
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), sans_jeton(texte).c_str());
  // The window gets just the part ahead of the first section. The count adds one terminator per
  // line, so a last line without one counts a byte too many; the minimum with the text's length
  // absorbs it.
  Fen_AjouterChaine(fenetre_, std::string(texte, std::min(lisibles, std::strlen(texte))).c_str());
  // A failed exchange, as opposed to an error the service itself reports in [TLSi] further down.
  // Whatever text came back serves as the message, and the general one is used when there is none.
  if (r != 0) {
    Statistique::ecrire_ligne(statistique_);
    erreur(fenetre_,
           texte[0] != '\0'
               ? std::string(texte)
               : std::string("Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str()),
           kTitreECarte);
    echange_echoue_ = true;
    return false;
  }
  const std::string par = chemin_patient();
  const std::string code = cle("TLSi", "Erreur", "", 32, par.c_str());
  if (!code.empty()) {
    const std::string detail = cle("TLSi", "Detail", "", 256, par.c_str());
    Statistique::ecrire_ligne(statistique_ + code + ";" + detail + ";");
    erreur(fenetre_, cle("TLSi", "Raison", "", 1024, par.c_str()) + "\nErreur " + code + " - " + detail,
           kTitreTeleservice);
    // EOB_Requete and ECarte_DetruireContexte test this to forget EOB_date. After a failed
    // exchange or assertion the date is kept, since the service has said nothing about the
    // context.
    service_en_erreur_ = true;
    return false;
  }
  Statistique::ecrire_ligne(statistique_);
  return true;
}

}  // namespace eob

using namespace eob;

ServicesEOB EOB_DefinirServices(const ServicesEOB& s) { return famille().installer(s); }

std::string EOB_CheminStatistiques() {
  // An empty setting turns the statistics off: the empty path returned here makes ecrire_ligne do
  // nothing.
  std::string nom = cle("EOB", "Trace", "", 1024);
  if (nom.empty()) return {};
  // The day becomes part of the name, which starts a new file each day. "stat.csv" becomes
  // "stat_AAAAMMJJ.csv", and a name without a dot gets the day at its end.
  const std::string jour = "_" + aujourdhui();
  const std::size_t point = nom.rfind('.');
  if (point == std::string::npos)
    nom += jour;
  else
    nom.insert(point, jour);
  return std::string(Chemin_DossierApplication()) + nom;
}

int32_t ECarte_LibererReponse() {
  etat().reponse.reset();
  return 1;
}

int32_t EOB_EcrireFichierPatient(const char* texte, std::size_t* lisibles) {
  const std::string chemin = chemin_patient();
  // The profile reader must not answer from the previous answer's text.
  Ini_ViderSiModifie(chemin.c_str());
  ::unlink(chemin.c_str());
  // The old file has just been removed, and O_EXCL makes the open fail if something has appeared
  // at that path since. The answer thus goes to a newly created file or nowhere.
  const int fd = creer_prive(chemin, O_TRUNC | O_EXCL);
  if (lisibles != nullptr) *lisibles = 0;
  if (fd < 0) return 0;
  std::string sortie;
  bool sections = false;
  std::string_view t = texte != nullptr ? texte : "";
  while (!t.empty()) {
    // CR and LF each end a line, so a CR LF pair yields the line and then an empty one. Before the
    // first section that keeps the count exact: "abc" with CR LF counts 4 + 1 = 5 bytes. Inside
    // the sections it adds blank lines to the file.
    const std::size_t fin = t.find_first_of("\r\n");
    const std::string_view ligne = t.substr(0, fin);
    t.remove_prefix(fin == std::string_view::npos ? t.size() : fin + 1);
    // Once a bracketed line is met the switch stays on, and everything after it goes to the file,
    // blank lines included.
    if (!sections && ligne.size() >= 2 && ligne.front() == '[' && ligne.back() == ']') sections = true;
    if (!sections) {
      if (lisibles != nullptr) *lisibles += ligne.size() + 1;
      continue;
    }
    sortie.append(ligne).append("\r\n");
  }
  const bool ok = ecrire_tout(fd, sortie);
  ::close(fd);
  if (!ok) return 0;
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0) ConvertirParEnXML(chemin.c_str());
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The compact patient record.

namespace {

constexpr int32_t kGroupeAssure = 4, kGroupeIdentite = 5, kGroupeImmatriculation = 7;
constexpr int32_t kChampsAssure = 7, kChampsIdentite = 13, kChampsImmatriculation = 17;
constexpr uint32_t kTailleListe = 1024;

// Splits at '+' or ','. "A+B,C" gives three items, and "A+" gives "A" and an empty one, which
// keeps positions aligned between the lists. An empty text gives no item at all, so a count of
// beneficiaries can be 0.
std::vector<std::string> elements(const std::string& liste) {
  std::vector<std::string> v;
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    const std::size_t fin = liste.find_first_of("+,", debut);
    v.push_back(liste.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  if (v.size() == 1 && v[0].empty()) v.clear();
  return v;
}

// One item per beneficiary, in capitals. The loop changes the letters a to z and leaves accented
// bytes as they are.
std::vector<std::string> liste_beneficiaires(const char* nom, const std::string& par) {
  char t[kTailleListe] = {};
  Ini_LireSectionsNumerotees("Beneficiaire", nom, "", t, sizeof t, par.c_str());
  for (char* c = t; *c != '\0'; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  return elements(t);
}

// The k-th item (from 0); a shorter list repeats its last item.
const std::string& item(const std::vector<std::string>& v, std::size_t k) {
  // Static because the function returns a reference, which must still be valid after the return.
  static const std::string vide;
  if (v.empty()) return vide;
  // With two items, ranks 1 and above all give the second. The caller can thus index any list by
  // the number of names, even when the answer gave fewer values than names.
  return v[std::min(k, v.size() - 1)];
}

// "JJ/MM/AA" or "JJ/MM/AAAA" as AAAAMMJJ0000 (years below 50 are 20xx); empty otherwise.
std::string date_naissance(const std::string& d) {
  // The length is checked first because the tests below read fixed positions, up to d[9] for the
  // long form.
  if (d.size() != 8 && d.size() != 10) return {};
  if (d[2] != '/' || d[5] != '/') return {};
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
    if (!std::isdigit(static_cast<unsigned char>(d[i]))) return {};
  std::string annee = d.substr(6);
  // A two-digit "49" gives 2049 and "50" gives 1950. A four-digit year still has its last two
  // digits to check, since the loop above covers positions 6 and 7 but not 8 and 9.
  if (annee.size() == 2) annee = (std::atoi(annee.c_str()) < 50 ? "20" : "19") + annee;
  else if (!std::isdigit(static_cast<unsigned char>(d[8])) || !std::isdigit(static_cast<unsigned char>(d[9])))
    return {};
  return annee + d.substr(3, 2) + d.substr(0, 2) + "0000";
}

// A groups zone under construction whose every insertion is checked against the capacity.
class Constructeur {
 public:
  // The zone is allocated once at its full size and filled with zeros; utilise_ marks how much of
  // it counts.
  explicit Constructeur(uint64_t capacite) : octets_(capacite), capacite_(capacite) {}
  bool groupe(int32_t id, int32_t champs) {
    // The insertion point is the current end of the used part, so groups stand in the order in
    // which they are added.
    const int64_t n = KOB_Insert_struct_at(utilise_, octets_.data(), capacite_, utilise_, id, champs);
    // A failure stays recorded in ok_, which nothing sets back to true. The builder's user can
    // therefore ignore the individual results and ask once at the end.
    if (n <= 0) return ok_ = false;
    utilise_ += static_cast<uint64_t>(n);
    return true;
  }
  bool champ(int32_t g, int32_t o, int32_t n, const std::string& v) {
    // An empty value leaves the field as the group created it and is no failure. It must not reach
    // the test below, where a growth of 0 bytes counts as one.
    if (v.empty()) return true;
    const int64_t d = KOB_Replace_field(g, o, n, octets_.data(), capacite_, utilise_, v.data(), v.size());
    if (d <= 0) return ok_ = false;
    utilise_ += static_cast<uint64_t>(d);
    return true;
  }
  bool ok() const { return ok_; }
  std::vector<uint8_t>& octets() { return octets_; }
  uint64_t utilise() const { return utilise_; }

 private:
  std::vector<uint8_t> octets_;
  uint64_t capacite_;
  uint64_t utilise_ = 0;
  bool ok_ = true;
};

// A field's bytes: the value and at most 4 bytes of coded length.
uint64_t taille_champ(const std::string& v) { return v.size() + 4; }
// A group of k fields: its head (at most 4 bytes of id and length) and its empty fields.
uint64_t taille_groupe(int32_t k) { return 4 + 4 + static_cast<uint64_t>(k); }

}  // namespace

// Reads the lists, sizes the zone, inserts all groups, then fills the fields. The work is done in
// a local zone that replaces the one in the shared state once complete, so a failure leaves the
// previous record usable. The names decide how many beneficiaries there are; the other lists are
// fitted to that count by item().
uint64_t EOB_DecoderStructures(const char* chemin) {
  const std::string par = chemin != nullptr ? chemin : chemin_patient();
  const auto noms = liste_beneficiaires("Nom", par);
  const auto familles = liste_beneficiaires("NomFamille", par);
  const auto prenoms = liste_beneficiaires("Prenom", par);
  const auto dates = liste_beneficiaires("Date_de_naissance", par);
  const auto qualites = liste_beneficiaires("Code_qualite", par);
  const auto numeros = liste_beneficiaires("Numero", par);
  const auto cles = liste_beneficiaires("Cle", par);
  const std::string regime = cle("Medico_administratif", "Code_regime", "", 3, par.c_str());
  const std::string caisse = cle("Medico_administratif", "Caisse_gestionnaire", "", 4, par.c_str());
  const std::string centre = cle("Medico_administratif", "Centre_gestionnaire", "", 5, par.c_str());
  const std::size_t n = noms.size();

  // The capacity from what the record will hold: every value of the answer counted whole.
  uint64_t capacite = taille_groupe(kChampsAssure) + taille_champ(item(numeros, 0)) +
                      taille_champ(item(cles, 0)) + taille_champ(regime) + taille_champ(caisse) +
                      taille_champ(centre) + 64;  // room for the chosen insured's number and key
  // Same values as the filling loop below, so a field added there must be counted here. 16 is the
  // 12-character birth date with 4 bytes of length, and 5 is the "1" with the same 4. The empty
  // groups take 4 + 4 + 13 = 21 and 4 + 4 + 17 = 25 bytes.
  for (std::size_t k = 0; k < n; ++k)
    capacite += taille_groupe(kChampsIdentite) + taille_groupe(kChampsImmatriculation) +
                taille_champ(noms[k]) + taille_champ(k == 0 ? item(familles, 0) : noms[k]) +
                taille_champ(item(prenoms, k)) + 16 + 5 + taille_champ(item(qualites, k)) +
                taille_champ(item(numeros, k)) + taille_champ(item(cles, k));
  Constructeur z(capacite);
  z.groupe(kGroupeAssure, kChampsAssure);
  for (std::size_t k = 0; k < n; ++k) {
    z.groupe(kGroupeIdentite, kChampsIdentite);
    z.groupe(kGroupeImmatriculation, kChampsImmatriculation);
  }
  z.champ(kGroupeAssure, 1, 2, item(numeros, 0));
  z.champ(kGroupeAssure, 1, 3, item(cles, 0));
  z.champ(kGroupeAssure, 1, 4, regime);
  z.champ(kGroupeAssure, 1, 5, caisse);
  z.champ(kGroupeAssure, 1, 6, centre);
  for (std::size_t k = 0; k < n; ++k) {
    // Occurrences count from 1 and the lists from 0. The same occurrence in groups 5 and 7
    // describes the same person.
    const int32_t o = static_cast<int32_t>(k + 1);
    z.champ(kGroupeIdentite, o, 1, noms[k]);
    z.champ(kGroupeIdentite, o, 2, k == 0 ? item(familles, 0) : noms[k]);
    z.champ(kGroupeIdentite, o, 3, item(prenoms, k));
    z.champ(kGroupeIdentite, o, 5, date_naissance(item(dates, k)));
    z.champ(kGroupeIdentite, o, 6, "1");
    z.champ(kGroupeIdentite, o, 7, item(qualites, k));
    z.champ(kGroupeImmatriculation, o, 8, item(numeros, k));
    z.champ(kGroupeImmatriculation, o, 9, item(cles, k));
  }
  if (!z.ok()) {
    erreur(-1, "Enregistrement patient eOB trop grand pour sa zone", kTitreECarte);
    return 0;
  }
  Etat& e = etat();
  e.patient = std::move(z.octets());
  // Kept with the record because assure_du_rang later replaces two fields in place and needs the
  // limit.
  e.patient_capacite = capacite;
  e.patient_utilise = z.utilise();
  Fen_AjouterChaine(Fen_Trace(), "\nDécodage structures eOB :"_w1252.c_str());
  KOB_Trace_zone(Fen_Trace(), e.patient.data(), e.patient_utilise);
  return e.patient_utilise;
}

const uint8_t* EOB_ZonePatient(uint64_t* utilise) {
  const Etat& e = etat();
  if (utilise != nullptr) *utilise = e.patient_utilise;
  // The pointer leads into the shared state's own storage, so it is valid until the next decoding
  // or reset and must not be freed by the caller.
  return e.patient_utilise != 0 ? e.patient.data() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The requests.

namespace {

// `ZoneCartePatient` = the record, `ZoneDroitsPatient` = its card form (three times its length).
bool definir_zones() {
  Etat& e = etat();
  // The old zones go first, before any test, so that a failure below does not leave the previous
  // patient's card in place.
  Commande_LibererZone(ZoneCartePatient);
  Commande_LibererZone(ZoneDroitsPatient);
  if (e.patient_utilise == 0) return false;
  void* c = nullptr;
  void* d = nullptr;
  if (Appel_KOB_AllouerZoneMem(&c, e.patient_utilise) != 0 || c == nullptr) return false;
  if (Appel_KOB_AllouerZoneMem(&d, 3 * e.patient_utilise) != 0 || d == nullptr) {
    // The first block is not yet attached to a zone, so it has to be released here or it would be
    // lost.
    Appel_KOB_LibererZoneMem(static_cast<uint8_t*>(c));
    return false;
  }
  auto* carte = static_cast<uint8_t*>(c);
  auto* droits = static_cast<uint8_t*>(d);
  // The command zones get their own copy, so they do not depend on the shared record, which the
  // next answer replaces.
  std::memcpy(carte, e.patient.data(), e.patient_utilise);
  ZoneCartePatient = ZoneGroupes{carte, e.patient_utilise, e.patient_utilise, 0};
  // Set up with a used length of 0, then given the length the conversion returns. A record of 200
  // bytes gets 600 for its card form, and a conversion that returns 0 makes the whole function
  // fail.
  ZoneDroitsPatient = ZoneGroupes{droits, 3 * e.patient_utilise, 0, 0};
  ZoneDroitsPatient.utilise =
      ConvertirPatientEnZoneCarte(droits, 3 * e.patient_utilise, carte, e.patient_utilise);
  return ZoneDroitsPatient.utilise != 0;
}

void copier_carte(const std::string& par) {
  ecrire("Médico_administratif"_w1252.c_str(), "Type_carte",
         cle("Medico_administratif", "Type_carte", "", 64, par.c_str()).c_str());
  ecrire("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(),
         cle("Medico_administratif", "Numero_serie", "", 64, par.c_str()).c_str());
}

// The chosen beneficiary's insured number and key into group 4 (fields 2 and 3).
void assure_du_rang(const std::string& par) {
  Etat& e = etat();
  // The rank counts from 1 and names the answer's section directly: 2 reads [Beneficiaire_2].
  // Without a setting the first beneficiary is taken.
  const int32_t rang = GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, profil());
  char section[32];
  std::snprintf(section, sizeof section, "Beneficiaire_%d", rang);
  const std::string numero = cle(section, "Numero_assure", "", 14, par.c_str());
  const std::string cle_assure = cle(section, "Cle_assure", "", 3, par.c_str());
  for (const auto& [n, v] : {std::pair{2, numero}, std::pair{3, cle_assure}}) {
    const int64_t d = KOB_Replace_field(4, 1, n, e.patient.data(), e.patient_capacite,
                                        e.patient_utilise, v.data(), v.size());
    e.patient_utilise = static_cast<uint64_t>(static_cast<int64_t>(e.patient_utilise) + d);
  }
  char r[16];
  std::snprintf(r, sizeof r, "%d", rang);
  // Kept under [EOB] so that a later restitution can put the same beneficiary back without asking.
  ecrire("EOB", "Rang", r);
}

std::string aaaammjjhhmmss(const std::string& iso) {
  std::string s;
  // Keeps the digits and cuts after 14, which removes the separators and any digits after the
  // seconds: a time with three decimals has 17 digits and loses the last three.
  for (char c : iso)
    if (std::isdigit(static_cast<unsigned char>(c))) s += c;
  return s.substr(0, 14);
}

std::string jjmmaa() {
  // A day fixed in the settings takes precedence and is used as written; otherwise today's date is
  // rearranged as JJ/MM/AA.
  const std::string fixe = cle(Ini_SectionParametres(), "Date_du_jour", "", 16);
  if (!fixe.empty()) return fixe;
  const std::string d = Date_Compacte();
  return d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(2, 2);
}

}  // namespace

// Gets the context, optionally defines the patient from it, then records its identifier, token and
// end of validity. With definir at 0 the patient and the zones stay untouched. A record that
// cannot be decoded skips the patient part, yet the context is still recorded and the result is 1.
int32_t EOB_Requete(int64_t fenetre, int32_t definir, int32_t choisir) {
  Trame t(fenetre, "EOB", true);
  if (!t.executer()) {
    if (t.service_en_erreur()) ecrire("KORUM-Orbile", "EOB_date", nullptr);
    return 0;
  }
  const std::string par = chemin_patient();
  ecrire("KORUM-Orbile", "EOB_date", Date_Compacte());
  if (definir != 0) {
    ecrire("Bénéficiaire"_w1252.c_str(), "Date_référence"_w1252.c_str(), jjmmaa().c_str());
    if (EOB_DecoderStructures(par.c_str()) != 0) {
      Etat& e = etat();
      bool annule = false;
      if (choisir != 0) {
        // A result other than 0 means that the user gave up the choice.
        annule = SelectionnerBeneficiaire(fenetre, e.patient.data(), e.patient_utilise, 1) != 0;
      } else {
        DefinirRangBeneficiaire(fenetre, e.patient.data(), e.patient_utilise, 1);
        SelectionnerBeneficiaire(fenetre, e.patient.data(), e.patient_utilise, 0);
      }
      if (annule) {
        // Without a choice there is no rank to restore, and a rank from an earlier patient must
        // not be picked up by a later restitution.
        ecrire("EOB", "Rang", nullptr);
      } else {
        assure_du_rang(par);
      }
      // Comes after assure_du_rang, because the zones are copies of the record and would miss the
      // chosen insured's number and key. definir_zones stands first in the condition so that the
      // zones are rebuilt even after a cancelled choice, when the patient file is not written.
      if (definir_zones() && !annule)
        EcrirePatientPar(fenetre, ZoneCartePatient.donnees, ZoneCartePatient.utilise,
                         ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
      copier_carte(par);
    }
  }
  ecrire("EOB", "Identifiant", cle("Contexte", "EOB_identifiant", "", 256, par.c_str()).c_str());
  // The context's access token is a scrambled setting: no plain copy stays for a peer to read.
  const std::string jeton = cle("Contexte", "EOB_token", "", 4096, par.c_str());
  Ini_EcrireBrouille("EOB", "Token", jeton.c_str(), profil());
  ecrire("EOB", "Token", nullptr);
  ecrire("KORUM-Orbile", "EOB_date_validite",
         aaaammjjhhmmss(cle("Contexte", "EOB_fin_validite", "", 32, par.c_str())).c_str());
  EOB_DefinirMode(1);
  return 1;
}

int32_t EOB_ContexteSelection(int64_t fenetre) { return EOB_Requete(fenetre, 1, 1); }
int32_t EOB_ContexteSansSelection(int64_t fenetre) { return EOB_Requete(fenetre, 1, 0); }

namespace {

// The restitution once its answer came back: 0 when the context or the rank it names is refused.
int32_t restituer(int64_t fenetre) {
  const std::string par = chemin_patient();
  // An answer without a status counts as accepted, since "0" is the default.
  const std::string code = cle("Statut", "Code", "0", 2, par.c_str());
  if (code != "0") {
    erreur(fenetre, std::string("Erreur de contexte : ") + (code == "1" ? "contexte non valide" : ""),
           kTitreTeleservice);
    return 0;
  }
  if (EOB_DecoderStructures(par.c_str()) == 0) return 0;
  Etat& e = etat();
  const std::size_t n = std::strlen(szParam_KOB);
  // When the second character is 'K', everything after it is the rank, so "K12" from that position
  // on gives 12. Nothing after the 'K', or anything but digits, is refused.
  if (n >= 2 && szParam_KOB[1] == 'K') {
    const std::string rang(szParam_KOB + 2);
    const bool valide = !rang.empty() && rang.size() <= 11 &&
                        rang.find_first_not_of("0123456789") == std::string::npos;
    if (!valide) {
      erreur(fenetre, "Valeur de rang incorrecte", "Sélection de rang apOB"_w1252.c_str());
      return 0;
    }
    // Eleven digits fit the 64-bit conversion, and the minimum brings the value back into 32 bits:
    // 99999999999 becomes 2147483647.
    DefinirRangBeneficiaire(fenetre, e.patient.data(), e.patient_utilise,
                            static_cast<int32_t>(std::min(std::atoll(rang.c_str()), 0x7fffffffLL)));
  } else {
    // No rank on the command: the one saved by the last context request is used. With none saved,
    // the 0 read here leaves the [Bénéficiaire] setting alone.
    const int32_t rang = GetPrivateProfileInt("EOB", "Rang", 0, profil());
    if (rang > 0) {
      char r[16];
      std::snprintf(r, sizeof r, "%d", rang);
      ecrire("Bénéficiaire"_w1252.c_str(), "Rang", r);
    }
  }
  if (definir_zones())
    EcrirePatientPar(fenetre, ZoneCartePatient.donnees, ZoneCartePatient.utilise,
                     ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
  copier_carte(par);
  // Written under [EOB2], so the identifier that the context request saved under [EOB] is not
  // overwritten.
  ecrire("EOB2", "Identifiant", cle("Contexte", "EOB_identifiant", "", 256, par.c_str()).c_str());
  EOB_DefinirMode(1);
  return 1;
}

}  // namespace

int32_t EOB_RestituerContexte(int64_t fenetre) {
  Trame t(fenetre, "EOB2", false);
  if (!t.executer()) return 0;
  const int32_t fait = restituer(fenetre);
  // The frame cleared the flag because the exchange itself succeeded; a refusal found in the
  // answer must raise it again.
  if (fait == 0) ECV_DefinirEchec(1);
  return fait;
}

// Mode 0 is set after a destruction the service accepted, and undoes the 1 set by the request and
// the restitution. After a failure the mode does not change.
int32_t ECarte_DetruireContexte(int64_t fenetre) {
  Trame t(fenetre, "EOB3", false);
  if (!t.executer()) {
    if (t.service_en_erreur()) ecrire("KORUM-Orbile", "EOB_date", nullptr);
    return 0;
  }
  EOB_DefinirMode(0);
  return 1;
}

void EOB_ReinitialiserPourTests() {
  Etat& e = etat();
  // This zone is a plain C allocation, so assigning a fresh state would drop the pointer without
  // freeing it. The answer buffer is released by the assignment itself.
  std::free(e.signature);
  e = Etat{};
}

// ---------------------------------------------------------------------------------------------
// Installation into the commands, the shutdown and the invoice securing. The command layer's
// statuses are 0 done, 1 failed.

namespace {

int32_t statut(int32_t fait) { return fait != 0 ? 0 : 1; }

// The option counts for the context step alone, where it serves as both definir and choisir: 1
// defines the patient and asks for the beneficiary, 0 does neither. The authentication steps fix
// both values themselves.
int32_t une_etape(int64_t f, EtapeECarte e, int32_t option) {
  switch (e) {
    case EtapeECarte::contexte: return EOB_Requete(f, option, option);
    case EtapeECarte::authentification: return EOB_Requete(f, 1, 1);
    case EtapeECarte::authentification_seconde: return EOB_Requete(f, 1, 0);
    case EtapeECarte::restitution: return EOB_RestituerContexte(f);
    case EtapeECarte::destruction: return ECarte_DetruireContexte(f);
    case EtapeECarte::signature: return EOB_SignatureDistante(f);
  }
  return 0;
}

// The step a report window runs (test mode): recorded for its filler.
struct EtapeRapport {
  EtapeECarte etape = EtapeECarte::contexte;
  int32_t option = 0;
};
EtapeRapport& etape_rapport() {
  static EtapeRapport r;
  return r;
}

int32_t executer_rapport(int64_t, const char* titre, const char* menu, EtapeECarte e, int32_t option) {
  // The window's callbacks capture nothing, so the step and its option travel through this static
  // record and must be stored before the window runs. The step's own result is dropped, and the
  // answer is released in the follow-up callback.
  etape_rapport() = EtapeRapport{e, option};
  Rapport_ExecuterAvecSuite([](int64_t f) { une_etape(f, etape_rapport().etape, etape_rapport().option); },
                            titre, menu, [](int64_t) { ECarte_LibererReponse(); }, nullptr);
  return 0;
}

// The hash zone must be set before the signature request reads it. The outcome is taken from the
// error flag and not from the request's result; the flag is not part of the answer buffer, so it
// can still be read after the release.
uint16_t signature_facture(int64_t fenetre, const uint8_t* empreinte, uint64_t longueur) {
  EOB_DefinirZoneSignature(empreinte, longueur);
  EOB_SignatureDistante(fenetre);
  ECarte_LibererReponse();
  return EOB_ErreurSignature() != 0 ? 1 : 0;
}

}  // namespace

void EOB_Installer() {
  famille().installer(ServicesEOB{PELV_EstCharge, assertion_cps, echanger});

  // Installing an empty table hands back the one in place. This module's entries are then changed
  // in it and the table is installed again, which keeps the entries set by others. The
  // configuration, card and invoice tables below are handled the same way.
  ServicesCommandesECarte c = CommandesECarte_DefinirServices(ServicesCommandesECarte{});
  c.ECarte_ContexteAuthentification = [](int64_t f, int32_t o1, int32_t o2) {
    return statut(EOB_Requete(f, o1, o2));
  };
  c.ECarte_Authentification = [](int64_t f, int32_t forme) {
    // Form 2 takes the first beneficiary rank without asking, any other form asks. The last
    // argument is not used by these two steps.
    return statut(une_etape(f, forme == 2 ? EtapeECarte::authentification_seconde
                                          : EtapeECarte::authentification, 0));
  };
  c.ECarte_RestitutionContexte = [](int64_t f) { return statut(EOB_RestituerContexte(f)); };
  c.ECarte_DestructionContexte = [](int64_t f) { return statut(ECarte_DetruireContexte(f)); };
  c.ECarte_SignatureDistante = [](int64_t f) { return statut(EOB_SignatureDistante(f)); };
  c.ECarte_LibererReponse = [] { ECarte_LibererReponse(); };
  c.ECarte_ExecuterRapport = executer_rapport;
  CommandesECarte_DefinirServices(c);

  ServicesDemarrage d = Configuration_DefinirServices(ServicesDemarrage{});
  d.contexte_ecarte = [](int64_t f) {
    ECarte_DetruireContexte(f);
    // The destruction is itself a request and fills the answer buffer again, so the release has to
    // come after it.
    ECarte_LibererReponse();
  };
  Configuration_DefinirServices(d);

  // A patient card read or a patient erased while a session is open releases its context: the
  // same destruction as at shutdown.
  ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  cartes.ECarte_ContexteAuthentification = [](int64_t f) { return ECarte_DetruireContexte(f); };
  cartes.ECarte_LibererReponse = [] { ECarte_LibererReponse(); };
  CommandesCartes_DefinirServices(cartes);

  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.ECarte_SignatureDistante = signature_facture;
  CommandesFacture_DefinirServices(s);
}
