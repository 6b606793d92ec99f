// Reception of the mailbox and sorting of the received mails (see the header).
#include "reception_courrier.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certificats.h"
#include "chemins.h"
#include "coquille.h"
#include "deplacement_fichiers.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "operations_communes.h"
#include "profils.h"
#include "qelcrypt.h"
#include "services_installables.h"
#include "services_pont.h"
#include "tables_tab.h"
#include "traces.h"

namespace fs = std::filesystem;
namespace c = thelvane::coquille;

namespace {

// Characters of a line past this length are dropped when a mail is read; they do not run on into a
// new line.
constexpr std::size_t kLongueurLigne = 1024;
constexpr std::size_t kLongueurLigneAvis = 256;
constexpr std::size_t kTailleBoundary = 125;
constexpr std::size_t kTailleNomNorme = 79;
// Caps count the characters of a list without its terminator, which is why ajouter_liste reads
// with one more than the cap.
constexpr std::size_t kTailleListeService = 8191;
constexpr std::size_t kTailleListeAvis = 2047;
constexpr std::size_t kTailleLigneSrv = 127;
constexpr std::size_t kTailleSujetRetour = 127;
constexpr int32_t kNumeroMax = 999;
constexpr int32_t kMaxSuppressions = 256;
constexpr const char* kSectionMail = "MailError";

// Each value selects an extension in extension_de. A value outside this set, such as 0, gives
// ".txt".
constexpr int32_t kSorteArl = 1, kSorteRsp = 2, kSorteSrv = 3, kSorteArt = 4, kSorteQez = 5;

// ---------------------------------------------------------------------------------------------
// Services and state.

int32_t pop_non_disponible(const char*, const char*, int64_t, int32_t* nombre) {
  Service_NonDisponible("ReceptionCourrier.Pop_RecupererMessages");
  if (nombre != nullptr) *nombre = 0;
  return 13;
}
int32_t dele_non_disponible(int64_t, int32_t) {
  Service_NonDisponible("ReceptionCourrier.Pop_SupprimerMessage");
  return 13;
}
int32_t quit_non_disponible() {
  Service_NonDisponible("ReceptionCourrier.Pop_Quitter");
  return 0;
}

using S = ServicesReceptionCourrier;
using Famille = thelvane::runtime::ServicesInstallables<S, decltype(S::Pop_RecupererMessages),
                                                        decltype(S::Pop_SupprimerMessage),
                                                        decltype(S::Pop_Quitter)>;
Famille& famille() {
  static Famille f("ReceptionCourrier",
                   S{&pop_non_disponible, &dele_non_disponible, &quit_non_disponible},
                   thelvane::runtime::Service{"Pop_RecupererMessages", &S::Pop_RecupererMessages},
                   thelvane::runtime::Service{"Pop_SupprimerMessage", &S::Pop_SupprimerMessage},
                   thelvane::runtime::Service{"Pop_Quitter", &S::Pop_Quitter});
  return f;
}

// One code shared by the whole process and read back by Messagerie_CodeReception. The sorting
// resets it for each mail and each part, and a server deletion overwrites it, so it tells of the
// latest step and not of the reception as a whole.
struct EtatReception {
  int32_t code = 0;
};
EtatReception& etat() {
  static EtatReception e;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Lines of a mail.

std::vector<std::string> lignes_de(std::string_view texte, std::size_t longueur) {
  // A CR ends a line and an LF is dropped wherever it stands, so "a\r\n\r\nb" gives "a", "" and
  // "b". The empty lines must survive, because lire_partie uses them to find the end of headers
  // and bodies. A text with LF alone comes out as one line.
  std::vector<std::string> lignes;
  std::string ligne;
  // Tells a last line without CR, which must be kept, from the nothing that follows a final CR,
  // which must not add an empty line.
  bool ouverte = false;
  for (char ch : texte) {
    if (ch == '\n') continue;
    if (ch == '\r') {
      lignes.push_back(std::move(ligne));
      // A moved-from string has an unspecified content, so it is emptied before the next line is
      // gathered.
      ligne.clear();
      ouverte = false;
      continue;
    }
    ouverte = true;
    if (ligne.size() < longueur) ligne.push_back(ch);
  }
  if (ouverte) lignes.push_back(std::move(ligne));
  return lignes;
}

// A null name or an unreadable file gives no lines, just as an empty file does; callers cannot
// tell these cases apart.
std::vector<std::string> lignes_fichier(const char* fichier, std::size_t longueur) {
  if (fichier == nullptr) return {};
  const auto contenu = Fichier_LireTout(fichier);
  return contenu ? lignes_de(*contenu, longueur) : std::vector<std::string>{};
}

// The comparison is case-sensitive. A text shorter than the prefix does not match, while an empty
// prefix matches everything, hence the separateur.empty() tests in lire_partie.
bool commence(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The value after a keyword: blanks, tabs, ':' and '=' skipped.
std::string valeur_apres(std::string_view ligne, std::size_t longueur_cle) {
  // The bound keeps substr from throwing when the line is shorter than the key. "Subject: KW/1"
  // with length 7 skips ": " and gives "KW/1".
  std::size_t i = std::min(longueur_cle, ligne.size());
  while (i < ligne.size() && (ligne[i] == ' ' || ligne[i] == '\t' || ligne[i] == ':' || ligne[i] == '='))
    ++i;
  return std::string(ligne.substr(i));
}

// Copies `v` into the buffer when shorter than it.
bool copier_si_tient(const std::string& v, char* sortie, std::size_t taille) {
  // A value that does not fit is refused whole and the buffer is left as it was, so the caller
  // must initialise it or test the result. The strict limit leaves room for the terminator: 80
  // bytes hold at most 79 characters.
  if (sortie == nullptr || v.size() >= taille) return false;
  std::memcpy(sortie, v.c_str(), v.size() + 1);
  return true;
}

void copier_coupe(const std::string& v, char* sortie, std::size_t taille) {
  // Unlike copier_si_tient, this one cuts the value to fit, and it terminates the buffer whenever
  // that has at least one byte.
  if (sortie == nullptr || taille == 0) return;
  const std::size_t n = std::min(v.size(), taille - 1);
  std::memcpy(sortie, v.data(), n);
  sortie[n] = '\0';
}

struct Entetes {
  std::string sujet, destinataire, expediteur;
};

// Reading stops at the first Subject line, so To and From count when they stand before it, and the
// last of several wins. A mail whose Subject comes first has an empty sender, which emetteur_liste
// treats as not listed.
Entetes entetes_de(const std::vector<std::string>& lignes) {
  Entetes e;
  for (const std::string& l : lignes) {
    if (commence(l, "Subject")) {
      e.sujet = valeur_apres(l, 7);
      break;
    }
    if (commence(l, "To")) e.destinataire = valeur_apres(l, 2);
    else if (commence(l, "From")) e.expediteur = valeur_apres(l, 4);
  }
  return e;
}

// ---------------------------------------------------------------------------------------------
// MIME parts.

struct Partie {
  // Header values as lire_partie kept them for the requested part, with folded lines joined and
  // without the cut that the buffers of Mail_ExtrairePartie impose.
  std::string type, description, disposition;
  std::string corps;  // decoded
  // Number of described parts in the whole mail, not the index of this one. A count below the
  // requested number means that the part does not exist.
  int32_t decrites = 0;
};

bool type_mixte(std::string_view v) {
  return commence(v, "MULTIPART/MIXED") || commence(v, "Multipart/mixed") ||
         commence(v, "multipart/mixed");
}

// The first parameter after the type when it is `cle` (each spelling given).
std::optional<std::string> premier_parametre(std::string_view valeur,
                                             std::initializer_list<std::string_view> cles) {
  // Only the parameter that directly follows the type is looked at. In "application/octet-stream;
  // name=a.txt" the key "name" gives "=a.txt": the '=' stays and the caller removes it. Without a
  // separator after the type there is no parameter.
  std::size_t i = valeur.find_first_of("; \t");
  if (i == std::string_view::npos) return std::nullopt;
  while (i < valeur.size() && (valeur[i] == ';' || valeur[i] == ' ' || valeur[i] == '\t')) ++i;
  const std::string_view reste = valeur.substr(i);
  for (std::string_view cle : cles)
    if (commence(reste, cle)) return std::string(reste.substr(cle.size()));
  return std::nullopt;
}

std::string decoder_base64(const std::string& texte) {
  // Four characters of text give three bytes, and four spare bytes cover an incomplete last group:
  // 10 characters reserve 2 * 3 + 4 = 10 bytes. The string is then cut to the length the decoder
  // returns.
  std::string sortie(texte.size() / 4 * 3 + 4, '\0');
  const int64_t n = Base64_Decoder(sortie.data(), texte.c_str());
  if (n < 0) return {};
  sortie.resize(static_cast<std::size_t>(n));
  return sortie;
}

// Walks the mail once, line by line. A part counts when its headers hold a Content-Description and
// end with an empty line; parts without one are passed over. The walk goes on after the requested
// part, because decrites must cover the whole mail.
Partie lire_partie(const std::vector<std::string>& lignes, int32_t numero) {
  Partie p;
  // Numbers start at 1, and anything lower is taken as the first part.
  if (numero < 1) numero = 1;
  bool sujet_vu = false, description_en_attente = false;
  std::string separateur;
  // The body goes from avant to attente when the headers of the requested part end, to dedans at
  // its first non-empty line, and to fini at an empty line or a separator. There is no way back,
  // so a single body is collected.
  enum class Corps { avant, attente, dedans, fini } corps = Corps::avant;
  std::string joint;
  for (std::size_t k = 0; k < lignes.size(); ++k) {
    const std::string& l = lignes[k];
    // Everything up to and including the first Subject line is skipped. A text without such a line
    // yields no part at all, which is why verifier and traiter_certificat put one in front of the
    // signed content.
    if (!sujet_vu) {
      sujet_vu = commence(l, "Subject");
      continue;
    }
    if (corps == Corps::attente) {
      // Empty lines between the headers and the body are passed over, otherwise the first of them
      // would end the body before it began.
      if (l.empty()) continue;
      corps = Corps::dedans;
    }
    if (corps == Corps::dedans) {
      // The line that ends the body is not consumed here: it falls through to the tests below, so
      // that a separator is still handled as one.
      if (l.empty() || (!separateur.empty() && commence(l, separateur))) {
        corps = Corps::fini;
      } else {
        joint += l;
        continue;
      }
    }
    if (!separateur.empty() && commence(l, separateur)) {
      // A separator drops a description whose headers were not closed by an empty line, so that
      // part is not counted.
      description_en_attente = false;
      continue;
    }
    if (commence(l, "Content-Type") || commence(l, "Content-type")) {
      // A value ending in ';' continues on the next line. The loop joins those lines and moves k
      // past them, so that they are not read again as headers.
      std::string v = valeur_apres(l, 12);
      while (!v.empty() && v.back() == ';' && k + 1 < lignes.size()) v += lignes[++k];
      // The multipart type gives the separator and is not stored as the type of a part.
      // "multipart/mixed; boundary=abc" makes "--abc", and since lines are compared by prefix, the
      // closing "--abc--" matches too.
      if (type_mixte(v)) {
        if (auto b = premier_parametre(v, {"BOUNDARY", "boundary"})) {
          std::string limite = valeur_apres(*b, 0);
          if (limite.size() > kTailleBoundary) limite.resize(kTailleBoundary);
          separateur = "--" + limite;
        }
      } else if (p.decrites < numero) {
        p.type = v;
      }
    } else if (commence(l, "Content-Description") || commence(l, "Content-description")) {
      // Headers are stored while fewer than numero parts are complete. For part 2, those of part 1
      // are stored first and then replaced; once decrites reaches 2, later parts leave the fields
      // alone.
      if (p.decrites < numero) p.description = valeur_apres(l, 19);
      description_en_attente = true;
    } else if (commence(l, "Content-Disposition") || commence(l, "Content-disposition")) {
      std::string v = valeur_apres(l, 19);
      while (!v.empty() && v.back() == ';' && k + 1 < lignes.size()) v += lignes[++k];
      if (p.decrites < numero) p.disposition = v;
    } else if (l.empty() && description_en_attente) {
      // The flag is cleared so that further empty lines do not count the same part twice.
      description_en_attente = false;
      ++p.decrites;
      if (p.decrites == numero && corps == Corps::avant) corps = Corps::attente;
    }
  }
  // The decoder ends an unpadded text at a CR.
  if (!joint.empty()) p.corps = decoder_base64(joint + "\r");
  return p;
}

bool ecrire_fichier(const std::string& chemin, std::string_view contenu) {
  namespace p = thelvane::plateforme;
  return p::remplacer_fichier(chemin, contenu, p::mode_sous_masque(0600), true) ==
         p::EchecRemplacement::aucun;
}

bool existe(const std::string& chemin) {
  struct stat st{};
  // lstat does not follow links, so a dangling symbolic link counts as existing and its name as
  // taken. A failure of the call itself reads as absent.
  return ::lstat(chemin.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------------------------
// Folders, settings, counter.

std::string repertoire(const char* cle) {
  char d[1024];
  Chemin_RepertoireTravail(cle, d, sizeof d);
  return d;
}

std::string dossier_certificats() {
  // The default is appended without a slash, so it relies on the application folder ending with
  // one. The trimming below removes trailing slashes but leaves a lone "/" whole.
  std::string d = Ini_LireCle(Ini_SectionRepertoires(), "Certificats", "",
                              Chemin_ProfilPrincipal());
  if (d.empty()) {
    d = std::string(Chemin_DossierApplication()) + "Certificats";
  }
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

char parametre(const char* cle, const char* defaut) {
  const std::string v =
      Ini_LireCle(Ini_SectionParametres(), cle, defaut, Chemin_ProfilPrincipal(), 16);
  // Only the first character counts, in upper case, so "oui" and "O" are the same. An empty value
  // gives '\0', which equals neither 'O' nor 'N', and the callers' tests against 'O' then fail.
  return v.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
}

// These must stay in step with extension_de: numero_libre tests them, and an extension left out
// here would let a number be given out again while a file of that kind still holds it. ".txt" is
// not among them, so an unsorted part does not reserve its number.
constexpr const char* kExtensions[] = {".arl", ".rsp", ".srv", ".art", ".qez"};

const char* extension_de(int32_t sorte) {
  switch (sorte) {
    case kSorteArl:
      return ".arl";
    case kSorteRsp:
      return ".rsp";
    case kSorteSrv:
      return ".srv";
    case kSorteArt:
      return ".art";
    case kSorteQez:
      return ".qez";
    default:
      return ".txt";
  }
}

// "<folder>/File*" -> "<folder>/"; nothing when the name does not end so.
std::optional<std::string> dossier_du_nom(std::string_view nom) {
  // "/rec/File*" gives "/rec/", slash included, and a bare "File*" gives an empty folder, which
  // differs from having no result.
  if (nom.size() < 5 || nom.substr(nom.size() - 5) != "File*") return std::nullopt;
  return std::string(nom.substr(0, nom.size() - 5));
}

std::string nom_partie(const std::string& dossier, int32_t numero, const char* extension) {
  char n[16];
  // Four digits at least: number 12 gives "File0012", a form that supprimer_restes relies on to
  // recognise the parts.
  std::snprintf(n, sizeof n, "File%04d", numero);
  return dossier + n + extension;
}

std::string fichier_compteur(const std::string& dossier) {
  // A Numero.rpa in the folder gives that folder its own counter; without it the number is kept in
  // the main profile.
  const std::string f = dossier + "Numero.rpa";
  return existe(f) ? f : std::string(Chemin_ProfilPrincipal());
}

int32_t numero_courant(const std::string& dossier) {
  const std::string f = fichier_compteur(dossier);
  // The accented key is read first and its value serves as the default for the plain key, so the
  // plain one wins when both exist. The text is cut to three characters before conversion: "0421"
  // becomes "042", that is 42. Text that is not a number gives 0.
  const std::string accent = "Num\xE9ro";
  std::string v = Ini_LireCle("Fichiers", accent.c_str(), "000", f.c_str(), 16);
  v = Ini_LireCle("Fichiers", "Numero", v.c_str(), f.c_str(), 16);
  if (v.size() > 3) v.resize(3);
  return std::atoi(v.c_str());
}

bool numero_libre(const std::string& dossier, int32_t numero) {
  for (const char* e : kExtensions)
    if (existe(nom_partie(dossier, numero, e))) return false;
  return true;
}

// The next free number, written back; 0 when none is free or it cannot be written.
int32_t numero_suivant(const std::string& dossier) {
  int32_t n = numero_courant(dossier);
  for (int32_t essai = 0; essai < kNumeroMax; ++essai) {
    // The search starts after the current number and wraps from 999 to 1. With 998 stored it tries
    // 999, 1, 2 and so on, and gives up after 999 attempts, when each number has been tried once.
    n = n >= kNumeroMax ? 1 : n + 1;
    if (!numero_libre(dossier, n)) continue;
    const std::string f = fichier_compteur(dossier);
    // The number must be in the profile before it is handed out, because
    // Reception_NommerFichierCourant reads it back from there to name the sorted file. If it
    // cannot be written, the number is not used.
    if (WritePrivateProfileString("Fichiers", "Numero", std::to_string(n).c_str(), f.c_str()) != 1 ||
        Ini_ViderSiModifie(f.c_str(), true) == 0)
      return 0;
    return n;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Senders.

std::string identifiant_table() {
  const std::string id = Ini_LireCle("Transmission", "Idfacturation", "", Chemin_ProfilPrincipal(), 11);
  // Drops the first character and keeps up to eight: "0123456789" gives "12345678". An identifier
  // of one character or none gives an empty string, and then no table of its own is looked for.
  return id.size() > 1 ? id.substr(1, 8) : std::string();
}

// Looks the address up in "<id>_<base>", then "<base>", of the certificates folder.
bool emetteur_liste(const char* adresse, const char* base, const char* texte_propre,
                    const char* texte_base) {
  if (adresse == nullptr || adresse[0] == '\0') return false;
  // The table calls below work on the folder set here. It is set to null again after the lookup,
  // whether the address was found or not.
  Table_DefinirFichier(dossier_certificats().c_str());
  char colonne[256] = {};
  const std::string id = identifiant_table();
  bool trouve = false;
  const char* texte = texte_base;
  const std::string propre = id + "_" + base;
  // The two tables are alternatives, not complements: once "<id>_<base>" exists, an address
  // missing from it is not looked for in the base table. The identifier comes from the profile and
  // becomes part of a file name, hence the check that the name is simple.
  if (!id.empty() && Chemin_NomSimple(propre.c_str()) && Table_Existe(propre.c_str()) == 1) {
    trouve = Table_Lire(adresse, std::strlen(adresse), 1, propre.c_str(), colonne, sizeof colonne) == 1;
    texte = texte_propre;
  } else {
    trouve = Table_Lire(adresse, std::strlen(adresse), 1, base, colonne, sizeof colonne) == 1;
  }
  if (trouve) {
    Trace_Ecrire(texte);
    Trace_Ecrire(colonne);
    Trace_Ecrire("\n");
  }
  Table_DefinirFichier(nullptr);
  return trouve;
}

// ---------------------------------------------------------------------------------------------
// The lists of Service and Avis.

void ajouter_liste(const std::string& fichier, const char* cle, const std::string& item,
                   std::size_t plafond) {
  std::string liste = Ini_LireCle(kSectionMail, cle, "", fichier.c_str(),
                                  static_cast<uint32_t>(plafond + 1));
  const std::string nouvelle = liste.empty() ? item : liste + "+" + item;
  // An item that would push the list past its cap is dropped whole, and the stored list stays
  // unchanged rather than ending in a cut item.
  if (nouvelle.size() > plafond) return;
  WritePrivateProfileString(kSectionMail, cle, nouvelle.c_str(), fichier.c_str());
}

void vider(const std::string& fichier) { Ini_ViderSiModifie(fichier.c_str(), true); }

std::string apres_derniere_barre(const std::string& sujet) {
  // "KW/123/4000" gives "4000". A subject without a slash, or one ending with a slash, gives an
  // empty string, and the callers then apply their own default.
  const std::size_t b = sujet.rfind('/');
  return b == std::string::npos ? std::string() : sujet.substr(b + 1);
}

std::string sans_plus(std::string s) {
  // '+' separates the items of a list, so a label that contained one would read as two items.
  std::replace(s.begin(), s.end(), '+', '-');
  return s;
}

std::string lire_diag(const std::string& fichier, const char* cle) {
  const std::string v = Ini_LireCle("DIAG", cle, "", fichier.c_str(), 1024);
  Ini_ViderSiModifie(fichier.c_str());
  return v;
}

std::string in_reply_to(const std::string& dossier, const std::string& mail) {
  char v[256] = {};
  // Mail_LireInReplyTo is given the folder without its final slash and the bare file name. If the
  // path has no slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  const std::string d = dossier.empty() ? dossier : dossier.substr(0, dossier.size() - 1);
  const std::size_t b = mail.rfind('/');
  Mail_LireInReplyTo(0, d.c_str(), mail.substr(b + 1).c_str(), v, sizeof v);
  return v;
}

// ---------------------------------------------------------------------------------------------
// One reception.

struct Mail {
  std::string chemin;      // R<nnnnn>.txt
  Entetes entetes;
  // States that sorting is done with the mail, or that the user agreed to lose it. recevoir
  // deletes from the server only when this and tout_stocke are both true.
  bool supprimer = false;
  bool tout_stocke = true;  // every part stored: only then is the mail deleted
  // The S/MIME verification, made once when a part needs it.
  bool verification_faite = false;
  bool verifie = false;
  std::string contenu_verifie;  // "Subject: ..." CR LF and the signed content
};

struct Reception {
  int64_t fenetre = 0;
  std::string dossier;  // "<rec>/"
  std::string nom;      // "<rec>/File*"
  // Settings read once per reception. tout_lire 'O' also takes in mails whose subject has no
  // network prefix; importation_auto 'O' makes traiter_norme decide without asking the user.
  char tout_lire = 'O', importation_auto = 'N';
  bool message = true;
  // Starts at 1 and is only ever lowered, so one failing mail marks the whole reception while the
  // others are still sorted.
  int32_t resultat = 1;
  bool signale = false;  // an untrusted sender was signalled during this reception
};

int32_t question(int64_t fenetre, const std::string& texte, const std::string& titre) {
  return Pont_BoiteMessage(fenetre, texte.c_str(), titre.c_str(), c::kBoiteQuestion | c::kBoiteOuiNon);
}

// Verifies the mail's signature against the insurers' roots; the signed content, headed by the
// mail's subject, is kept for the parts taken from it. Carried certificates land in a folder
// removed at once.
bool verifier(Reception& r, Mail& m) {
  if (m.verification_faite) return m.verifie;
  // Set before the work, so that a failed verification is remembered and not tried again for each
  // part of the same mail.
  m.verification_faite = true;
  // mkdtemp replaces the six X in place, so modele then holds the real folder name, inside the
  // reception folder.
  std::string modele = r.dossier + ".verifXXXXXX";
  if (::mkdtemp(modele.data()) == nullptr) return false;
  const std::string contenu = modele + "/contenu";
  m.verifie = ExtrairePKCS7(m.chemin.c_str(), contenu.c_str(), (modele + "/").c_str()) == 0;
  if (m.verifie) {
    const auto c = Fichier_LireTout(contenu);
    m.verifie = c.has_value();
    // lire_partie ignores everything before a Subject line, so the signed content needs one in
    // front for its parts to be found.
    if (m.verifie) m.contenu_verifie = "Subject: " + m.entetes.sujet + "\r\n" + *c;
  }
  std::error_code ec;
  // Runs after success and failure alike, and the error code form does not throw, so a cleanup
  // problem leaves the verdict as it is.
  fs::remove_all(modele, ec);
  return m.verifie;
}

// The part `numero` as the signed content holds it; nothing when that content has no such part.
std::optional<std::string> partie_signee(const Mail& m, int32_t numero) {
  // The number is counted in the signed content by the same rules as in the raw mail. If that
  // content has one described part and the mail showed two, asking for part 2 gives nothing and
  // the caller withdraws its confidence.
  const Partie p = lire_partie(lignes_de(m.contenu_verifie, kLongueurLigne), numero);
  if (p.decrites < numero) return std::nullopt;
  return p.corps;
}

bool renommer(const std::string& de, const std::string& vers) {
  // On POSIX an existing target is replaced, so a caller that must not overwrite has to test with
  // existe first.
  return std::rename(de.c_str(), vers.c_str()) == 0;
}

void supprimer(const std::string& f) { ::unlink(f.c_str()); }

// A normed file (description "SERVICE/FICHIER_").
void traiter_norme(Reception& r, Mail& m, const std::string& fichier, const Partie& p,
                   int32_t numero) {
  char nom[kTailleNomNorme + 1] = {};
  // The name of the Content-Type comes first, and the disposition is read when that gives nothing.
  // A name of 80 characters or more does not fit the buffer and is treated as absent.
  if (Mime_LireParametreName(p.type.c_str(), nom, sizeof nom) == 0)
    Mime_LireParametreFilename(p.disposition.c_str(), nom, sizeof nom);
  const std::string expediteur = m.entetes.expediteur;
  // Trusted: listed, and the mail signed by the insurers; the bytes kept are the signed ones.
  bool confiance = Emetteur_EstDeConfiance(expediteur.c_str()) == 1 && verifier(r, m);
  if (confiance) {
    const auto signee = partie_signee(m, numero);
    // The file so far holds the bytes of the raw mail. They are replaced by those of the signed
    // content, and a missing part or a failed write withdraws the confidence.
    confiance = signee.has_value() && ecrire_fichier(fichier, *signee);
  }
  const bool nom_present = nom[0] != '\0';
  // The name comes from the mail and is about to be joined to the folder, so it must be a plain
  // file name. Otherwise the part is dropped, while the mail still counts as handled and can be
  // deleted.
  if (nom_present && Chemin_NomSimple(nom) == 0) {
    Trace_Analyse("Nom de fichier re\xE7u refus\xE9: %s\n", nom);
    supprimer(fichier);
    return;  // nothing written; the mail is handled
  }
  if (!nom_present || r.dossier.empty()) {
    if (confiance) {
      char n[1024];
      // The buffer must hold the "File*" pattern on entry, because the naming call replaces it in
      // place with the numbered name.
      copier_coupe(r.nom, n, sizeof n);
      if (Reception_NommerFichierCourant(n, sizeof n, kSorteQez) == 0 || !renommer(fichier, n))
        m.tout_stocke = false;
      return;
    }
    supprimer(fichier);
    // A file without a name from an unlisted sender is lost by default: a black-listed sender and
    // automatic mode both skip the question, and only an answer of No keeps the mail on the
    // server.
    if (Emetteur_EstBlackListe(expediteur.c_str()) == 0 && r.importation_auto != 'O' &&
        question(r.fenetre,
                 "Fichier non associ\xE9 \xE0 un \xE9metteur de confiance r\xE9pertori\xE9.\n"
                 "Voulez-vous le d\xE9truire en BAL ?",
                 "R\xE9""ception de fichier norm\xE9") == c::kReponseNon)
      m.supprimer = false;
    return;
  }
  const std::string cible = r.dossier + nom;
  if (confiance) {
    // The user is asked only when a file would be overwritten and automatic mode is off. On No the
    // new file is dropped and the old one stays, and the mail still goes.
    if (existe(cible) && r.importation_auto != 'O' &&
        question(r.fenetre, "Ce fichier existe d\xE9j\xE0.\nVoulez-vous le remplacer ?", nom) ==
            c::kReponseNon) {
      supprimer(fichier);
      return;
    }
    if (!renommer(fichier, cible)) m.tout_stocke = false;
    return;
  }
  supprimer(fichier);
  // Mail from a black-listed sender is dropped without a word: supprimer stays true, so it is also
  // deleted from the server.
  if (Emetteur_EstBlackListe(expediteur.c_str()) == 1) return;
  if (r.importation_auto == 'O') {
    const std::string deja =
        Ini_LireCle("Signalement", "Emetteur", "", Chemin_ProfilPrincipal(), 256);
    // Automatic mode keeps an untrusted sender's mail once. The first reception stores the
    // address, reports the code and leaves the mail on the server; the next finds the same address
    // and lets it be deleted. Only one address is remembered, and once signale is set, further
    // untrusted mails of this reception are kept whoever sent them.
    if (!r.signale && deja == expediteur) return;  // already signalled once: deleted
    if (!r.signale) {
      WritePrivateProfileString("Signalement", "Emetteur", expediteur.c_str(),
                                Chemin_ProfilPrincipal());
      Ini_ViderSiModifie(Chemin_ProfilPrincipal(), true);
    }
    r.signale = true;
    etat().code = kCodeEmetteurSignale;
    r.resultat = 0;
    m.supprimer = false;
    return;
  }
  // Here only Yes lets the mail be deleted and any other answer keeps it, whereas the nameless
  // case above keeps it only on No.
  if (question(r.fenetre,
               "Fichier non associ\xE9 \xE0 un \xE9metteur de confiance r\xE9pertori\xE9.\n"
               "Il ne peut \xEAtre pris en compte.\nVoulez-vous le d\xE9truire en BAL ?",
               nom) != c::kReponseOui)
    m.supprimer = false;
}

void ajouter_service(const Reception& r, const std::string& sujet, const std::string& reponse,
                     const std::string& code, const std::string& libelle) {
  // Each call offers one item to four parallel lists. The label alone has its '+' replaced, being
  // free text.
  const std::string service = r.dossier + "Service";
  ajouter_liste(service, "Subject", sujet, kTailleListeService);
  ajouter_liste(service, "In_Reply_To", reponse, kTailleListeService);
  ajouter_liste(service, "Code_rejet", code, kTailleListeService);
  ajouter_liste(service, "Lib_rejet", sans_plus(libelle), kTailleListeService);
  vider(service);
}

std::string ligne_srv(std::string l) {
  // The cut comes before the line end is added, so a long subject cannot swallow the CR LF: at
  // most 127 characters plus two.
  if (l.size() > kTailleLigneSrv) l.resize(kTailleLigneSrv);
  return l + "\r\n";
}

// A service message.
void traiter_service(Reception& r, Mail& m, const std::string& fichier, const Partie& p) {
  const std::string reponse = in_reply_to(r.dossier, m.chemin).substr(0, 255);
  // The extracted part is read as a profile with a DIAG section. If that has no code, the last
  // segment of the subject is used, then a fixed word, so the list does not receive an empty item.
  std::string code = lire_diag(fichier, "CODE_REJET");
  if (code.empty()) code = apres_derniere_barre(m.entetes.sujet);
  // The literal is split because a hexadecimal escape takes every hex digit that follows, and the
  // 'a' would be read as part of it.
  if (code.empty()) code = "N\xE9" "ant";
  std::string libelle = lire_diag(fichier, "LIB_REJET");
  if (libelle.empty()) {
    for (const std::string& l : lignes_de(p.corps, kLongueurLigne))
      if (commence(l, "LIBELLE")) {
        libelle = valeur_apres(l, 7);
        break;
      }
  }
  if (libelle.empty()) libelle = "N\xE9" "ant";
  ajouter_service(r, m.entetes.sujet, reponse, code, libelle);
  char n[1024];
  copier_coupe(r.nom, n, sizeof n);
  const std::string srv = ligne_srv("[SMTP]") + ligne_srv("Subject=" + m.entetes.sujet) +
                          ligne_srv("In_Reply_To=" + reponse) + "\r\n" + p.corps;
  // The raw part is removed only once the .srv file is written. On failure the mail stays on the
  // server and the next reception takes it again.
  if (Reception_NommerFichierCourant(n, sizeof n, kSorteSrv) == 0 || !ecrire_fichier(n, srv)) {
    m.tout_stocke = false;
    return;
  }
  supprimer(fichier);
}

// The certificate an update carried for installation, among those whose common name is a bare
// file name: one that may not sign (the signer's own certificate travels with it), else the
// last by name. Empty when none.
std::string certificat_de_mise_a_jour(const std::string& dossier) {
  std::vector<std::string> noms, chiffrement;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dossier, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".cer") continue;
    const auto der = Fichier_LireTout(e.path().string());
    char sujet[1024], cn[256];
    // Zero means that the subject was read. A file that cannot be read or parsed as a certificate
    // is passed over and does not stop the search.
    if (!der || Certificat_LireSujet(reinterpret_cast<const uint8_t*>(der->data()),
                                     static_cast<int64_t>(der->size()), sujet, sizeof sujet, cn,
                                     sizeof cn) != 0)
      continue;
    const std::string attendu = std::string(cn) + ".cer";
    // The common name must come through QelCrypt_NomFichier unchanged and must match the file that
    // carries it. This ties the name later used for installation to the content of the
    // certificate.
    if (QelCrypt_NomFichier(cn) != cn || e.path().filename().string() != attendu ||
        Chemin_NomSimple(attendu.c_str()) == 0) {
      Trace_Analyse("Certificat re\xE7u refus\xE9 (nom)\n");
      continue;
    }
    noms.push_back(attendu);
    if (Certificat_PermetSignature(reinterpret_cast<const uint8_t*>(der->data()),
                                   static_cast<int64_t>(der->size())) == 0)
      chiffrement.push_back(attendu);
  }
  // Certificates that may not sign are preferred; the whole set serves only if there are none.
  // Names sort by byte value and the last is taken: of "a.cer" and "b.cer", "b.cer".
  std::vector<std::string>& choix = chiffrement.empty() ? noms : chiffrement;
  std::sort(choix.begin(), choix.end());
  return choix.empty() ? std::string() : choix.back();
}

void mettre_a_jour_table_certificats(const std::string& expediteur, const std::string& nom) {
  if (expediteur.empty()) return;
  Table_DefinirFichier(dossier_certificats().c_str());
  char colonne[256];
  std::string cle = expediteur;
  bool trouve = Table_Lire(cle.c_str(), cle.size(), 1, "Certificats.tab", colonne, sizeof colonne) == 1;
  // The address is tried as written, then in upper case. With no row for either the table is left
  // alone: this updates a known sender and adds none.
  if (!trouve) {
    for (char& ch : cle) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    trouve = Table_Lire(cle.c_str(), cle.size(), 1, "Certificats.tab", colonne, sizeof colonne) == 1;
  }
  // The call takes no key, so it depends on the row that the last successful Table_Lire found. No
  // other table lookup may come between them.
  if (trouve) Table_ModifierColonne(1, "Certificats.tab", nom.substr(0, 127).c_str());
  Table_DefinirFichier(nullptr);
}

// A certificate update (Content-Type application/x-pkcs7-mime): only a verified update writes
// anything out of its temporary folder.
void traiter_certificat(Reception& r, Mail& m, const std::string& fichier) {
  std::string modele = r.dossier + ".certXXXXXX";
  if (::mkdtemp(modele.data()) == nullptr) {
    // Without a work folder nothing could be checked, so the mail is kept on the server for
    // another try.
    m.tout_stocke = false;
    return;
  }
  std::error_code ec;
  const bool verifie =
      ExtrairePKCS7(m.chemin.c_str(), fichier.c_str(), (modele + "/").c_str()) == 0 &&
      existe(fichier);
  if (verifie) {
    const std::string certificat = certificat_de_mise_a_jour(modele);
    const std::string texte = fichier + ".txt";
    const auto contenu = Fichier_LireTout(fichier);
    bool avec_partie = false;
    // The Subject line is needed for Mail_ExtrairePartie to find parts in the signed content; the
    // first described one goes to the ".txt" file beside it.
    if (contenu && ecrire_fichier(fichier, "Subject: " + m.entetes.sujet + "\r\n" + *contenu)) {
      char t[kTailleEnteteMail], d[kTailleEnteteMail], di[kTailleEnteteMail];
      avec_partie = Mail_ExtrairePartie(fichier.c_str(), 1, t, d, di, texte.c_str()) > 0;
    }
    if (avec_partie) {
      if (r.message) {
        const auto message = Fichier_LireTout(texte);
        // The title is the certificate name without its four-character ".cer".
        const std::string titre =
            certificat.empty() ? std::string("Message") : certificat.substr(0, certificat.size() - 4);
        Pont_BoiteMessage(r.fenetre, message ? message->c_str() : "", titre.c_str(),
                          c::kBoiteAvertissement);
      }
      if (!certificat.empty()) {
        const std::string dans_reception = r.dossier + certificat;
        // Installation goes ahead when the setting, 'O' by default, allows it, or else when the
        // user answers Yes. The certificate leaves the work folder only then.
        const bool installer =
            parametre("Certificat_auto_MAJ", "O") == 'O' ||
            question(r.fenetre, "Voulez-vous enregistrer d\xE9""finitivement le nouveau certificat ?",
                     dans_reception) == c::kReponseOui;
        if (installer && renommer(modele + "/" + certificat, dans_reception)) {
          const std::string certs = dossier_certificats();
          fs::create_directories(certs, ec);
          // Source, destination and confirmation must be set before MAJ_InstallerFichier, which
          // receives nothing but the file name. The source is the reception folder without its
          // slash, and the copy there is removed after the call.
          MAJ_DefinirRepSource(r.dossier.substr(0, r.dossier.size() - 1).c_str());
          MAJ_DefinirRepDestination(certs.c_str());
          MAJ_DefinirConfirmation(0);
          MAJ_InstallerFichier(certificat.c_str());
          supprimer(dans_reception);
          char de[kTailleEnteteMail] = {};
          Mail_LireExpediteur(m.chemin.c_str(), de, sizeof de);
          mettre_a_jour_table_certificats(de, certificat);
        }
      }
      supprimer(fichier);
    }
    std::string code = existe(texte) ? lire_diag(texte, "CODE_REJET") : std::string();
    if (code.empty()) code = apres_derniere_barre(m.entetes.sujet);
    // Code "4000" also enters the mail in the Service lists, with a default label if the text has
    // none. The text must be read before it is deleted just below.
    if (code == "4000") {
      std::string libelle = existe(texte) ? lire_diag(texte, "LIB_REJET") : std::string();
      if (libelle.empty()) libelle = "Rejet chiffrement";
      ajouter_service(r, m.entetes.sujet, in_reply_to(r.dossier, m.chemin), code, libelle);
    }
    supprimer(texte);
  }
  fs::remove_all(modele, ec);
}

// Sorts one part by its description.
void traiter_partie(Reception& r, Mail& m, const std::string& fichier, const Partie& p,
                    int32_t numero) {
  // The order of the tests matters, since they go by prefix: "ART" must be seen before the general
  // "A", and "SERVICE/FICHIER_" before "S". The type is looked at last, when no description
  // matched. A part that matches nothing keeps its .txt name and does not hold the mail back.
  const std::string& d = p.description;
  char n[1024];
  copier_coupe(r.nom, n, sizeof n);
  const auto vers_sorte = [&](int32_t sorte) {
    // Renames File0012.txt to File0012.rsp, for instance. The number comes from the counter, so
    // each part must be sorted before Reception_NommerFichier reserves a number for the next.
    if (Reception_NommerFichierCourant(n, sizeof n, sorte) == 0 || !renommer(fichier, n))
      m.tout_stocke = false;
  };
  if (commence(d, "R")) {
    vers_sorte(kSorteRsp);
  } else if (commence(d, "A") && d.size() >= 3 && d[2] == 'T') {
    vers_sorte(kSorteArt);
  } else if (commence(d, "A")) {
    if (commence(d, "ARLRR")) {
      // The part's own bytes are replaced by this block before the rename, so the .arl file holds
      // the description, the subject and the reference of the mail answered.
      const std::string bloc = "[SMTP]\r\nType=" + d + "\r\nSubject=" + m.entetes.sujet +
                               "\r\nIn_Reply_To=" + in_reply_to(r.dossier, m.chemin) + "\r\n";
      if (!ecrire_fichier(fichier, bloc)) {
        m.tout_stocke = false;
        return;
      }
    }
    vers_sorte(kSorteArl);
  } else if (commence(d, "SERVICE/FICHIER_")) {
    traiter_norme(r, m, fichier, p, numero);
  } else if (commence(d, "S")) {
    traiter_service(r, m, fichier, p);
  } else if (commence(p.type, "application/x-pkcs7-mime")) {
    traiter_certificat(r, m, fichier);
  }
}

// The billing check: the nine characters before the second '/' of the subject (or its end).
bool autre_praticien(const std::string& sujet) {
  // In "KW/123456789/1" the second slash is at 12, so characters 3 to 11 give "123456789". With an
  // identifier "0123456789" the last nine match and the mail is sorted. A subject without nine
  // digits there, or an empty identifier, says nothing about the owner, so the mail is not set
  // aside.
  const std::size_t premiere = sujet.find('/');
  if (premiere == std::string::npos) return false;
  const std::size_t seconde = sujet.find('/', premiere + 1);
  const std::size_t fin = seconde == std::string::npos ? sujet.size() : seconde;
  if (fin < 9) return false;
  const std::string neuf = sujet.substr(fin - 9, 9);
  if (!std::all_of(neuf.begin(), neuf.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return false;
  const std::string id =
      Ini_LireCle("Transmission", "Idfacturation", "", Chemin_ProfilPrincipal(), 11);
  if (id.empty()) return false;
  // An identifier shorter than nine characters cannot be this practitioner's number.
  return id.size() < 9 || id.substr(id.size() - 9) != neuf;
}

// A subject that starts with none of these is not sorted into parts; trier_mail treats it as a
// possible non-delivery notice or an ordinary mail.
constexpr const char* kPrefixesReseau[] = {"KW/", "DR/",  "IR/",   "FH/",   "CP/", "SO/",
                                           "RR/", "AR_P/", "CONV/", "QEL/", "ART/"};

bool message_reseau(const std::string& sujet) {
  return std::any_of(std::begin(kPrefixesReseau), std::end(kPrefixesReseau),
                     [&](const char* p) { return commence(sujet, p); });
}

// "<prefix><n digits><suffix>", and for `suffixe_temporaire`, six more characters after it
// (a mail file that the fetch had not finished).
bool nom_de_reception(std::string_view nom, std::string_view prefixe, std::size_t chiffres,
                      std::string_view suffixe, bool temporaire) {
  // The 7 is the dot plus six characters: "R00012.txt.Ab3dEf" has 1 + 5 + 4 + 7 = 17. As the
  // length is checked first, the indexing below stays within the name.
  const std::size_t longueur = prefixe.size() + chiffres + suffixe.size() + (temporaire ? 7 : 0);
  if (nom.size() != longueur || !commence(nom, prefixe)) return false;
  for (std::size_t i = 0; i < chiffres; ++i)
    if (nom[prefixe.size() + i] < '0' || nom[prefixe.size() + i] > '9') return false;
  const std::string_view reste = nom.substr(prefixe.size() + chiffres);
  return commence(reste, suffixe) && (!temporaire || reste[suffixe.size()] == '.');
}

// The files a reception leaves for the next one to remove: the fetched mails R<nnnnn>.txt (and
// a fetch cut short, R<nnnnn>.txt.XXXXXX), the parts File<nnnn>.txt, and the "*.id" files, at most
// 256 of each kind, in the reception directory only. A ".txt" of another name is not the
// reception's and stays.
void supprimer_restes(const std::string& dossier) {
  std::error_code ec;
  int32_t txt = 0, id = 0;
  for (const auto& e : fs::directory_iterator(dossier, ec)) {
    // is_regular_file follows links, so links are excluded separately. The error code forms keep
    // one bad entry from throwing.
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    const std::string nom = e.path().filename().string();
    const bool courrier = nom_de_reception(nom, "R", 5, ".txt", false) ||
                          nom_de_reception(nom, "R", 5, ".txt", true) ||
                          nom_de_reception(nom, "File", 4, ".txt", false);
    if (courrier && txt < kMaxSuppressions) {
      fs::remove(e.path(), ec);
      ++txt;
    } else if (e.path().extension() == ".id" && id < kMaxSuppressions) {
      fs::remove(e.path(), ec);
      ++id;
    }
  }
}

std::string nom_mail(const std::string& dossier, int32_t j, const char* extension) {
  char n[16];
  // The number is the message's rank in the mailbox, from 1. The fetch must use the same naming,
  // because recevoir finds the file of message j by it and later deletes message j.
  std::snprintf(n, sizeof n, "R%05d", j);
  return dossier + n + extension;
}

void trier_mail(Reception& r, Mail& m, int32_t j) {
  const std::vector<std::string> lignes = lignes_fichier(m.chemin.c_str(), kLongueurLigne);
  m.entetes = entetes_de(lignes);
  etat().code = 0;
  const std::string& sujet = m.entetes.sujet;
  // Three outcomes for a subject without a network prefix: a notice becomes .anr, other mail stays
  // on the server when tout_lire is not 'O', and the rest becomes .nkw. The new extensions put the
  // files out of reach of supprimer_restes.
  if (!message_reseau(sujet)) {
    const std::size_t barre = m.chemin.rfind('/');
    if (Mail_DetecterNonReception(r.fenetre, r.dossier.substr(0, r.dossier.size() - 1).c_str(),
                                  m.chemin.substr(barre + 1).c_str(), sujet.c_str()) == 1) {
      renommer(m.chemin, nom_mail(r.dossier, j, ".anr"));
    } else if (r.tout_lire != 'O') {
      return;
    } else {
      renommer(m.chemin, nom_mail(r.dossier, j, ".nkw"));
    }
    m.supprimer = true;
    return;
  }
  // Mail numbered for another practitioner returns with supprimer still false, so it stays on the
  // server.
  if (autre_praticien(sujet)) return;
  m.supprimer = true;
  // Starts at 1 so that the first part is tried. Each extraction then returns the number of
  // described parts in the whole mail, which becomes the bound: for a mail with three, the first
  // call returns 3 and f runs from 1 to 3.
  int32_t decrites = 1;
  for (int32_t f = 1; f == 1 || f < decrites + 1; ++f) {
    if (f > decrites) break;
    char n[1024];
    copier_coupe(r.nom, n, sizeof n);
    // Reserves a new number for the part. The calls to Reception_NommerFichierCourant made while
    // sorting it reuse that number.
    if (Reception_NommerFichier(n, sizeof n, 0) == 0) {
      m.tout_stocke = false;
      break;
    }
    const std::string fichier = n;
    char t[kTailleEnteteMail], d[kTailleEnteteMail], di[kTailleEnteteMail];
    decrites = Mail_ExtrairePartie(m.chemin.c_str(), f, t, d, di, fichier.c_str());
    etat().code = 0;
    if (decrites < 0) {
      m.tout_stocke = false;
      break;
    }
    if (decrites == 0) {
      r.resultat = 0;  // a network mail without described part
      break;
    }
    // The part is read again from the lines in memory, because the sorting needs the decoded body
    // and the uncut headers.
    Partie p = lire_partie(lignes, f);
    traiter_partie(r, m, fichier, p, f);
  }
}

// Cleans the folder, fetches all mails as files, then sorts them one by one and deletes from the
// server those that are fully stored. Returns 1 if everything went well, and 0 after any failure,
// any mail left unfetched, or an empty mailbox.
int32_t recevoir(int64_t fenetre, const char* nom_reception) {
  Reception r;
  r.fenetre = fenetre;
  etat().code = 0;
  // The form of the name chooses the mode: "<folder>/File*" handles the whole mailbox, while
  // another name supplies its folder and makes the loop stop after the first mail completed.
  const auto dossier = dossier_du_nom(nom_reception != nullptr ? nom_reception : "");
  const std::string nom = nom_reception != nullptr ? nom_reception : "";
  r.dossier = dossier ? *dossier : nom.substr(0, nom.rfind('/') + 1);
  r.nom = dossier ? nom : r.dossier + "File*";
  if (r.dossier.empty()) r.dossier = repertoire("ARL") + "/";
  // Must come before the fetch, because the loop takes the presence of R<nnnnn>.txt to mean that
  // the mail was fetched this time.
  supprimer_restes(r.dossier);
  r.tout_lire = parametre("Tout_Lire", "O");
  r.importation_auto = parametre("Importation_auto", "N");
  r.message = parametre("Message", "O") == 'O';

  const ServicesReceptionCourrier& s = famille().en_place();
  int32_t nombre = 0;
  const int32_t code = s.Pop_RecupererMessages(r.dossier.c_str(), "R", 0, &nombre);
  // A failed fetch closes the session but does not return at once: mails already fetched are still
  // sorted. With connecte false they are not deleted from the server.
  if (code != 0) {
    etat().code = code;
    s.Pop_Quitter();
    r.resultat = 0;
  }
  if (nombre <= 0) return 0;
  bool connecte = code == 0;
  for (int32_t j = 1; j <= nombre; ++j) {
    Mail m;
    m.chemin = nom_mail(r.dossier, j, ".txt");
    // A mail not fetched (too large, or after a failed fetch) has no file: it stays on the
    // server untouched.
    if (!existe(m.chemin)) {
      r.resultat = 0;
      continue;
    }
    trier_mail(r, m, j);
    if (!m.supprimer) continue;
    if (!m.tout_stocke) {
      // A part that could not be stored keeps its mail on the server for the next reception.
      r.resultat = 0;
      continue;
    }
    if (connecte) {
      const int32_t dele = s.Pop_SupprimerMessage(0, j);
      etat().code = dele;
      // After a refused deletion the session is closed, and the remaining mails are sorted without
      // further deletions.
      if (dele != 0) {
        s.Pop_Quitter();
        connecte = false;
        r.resultat = 0;
      }
    }
    if (!dossier) break;  // one mail only
  }
  if (connecte) s.Pop_Quitter();
  return r.resultat;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int32_t Mail_LireEntetes(const char* fichier, char* sujet, char* destinataire, char* expediteur) {
  // Returns 1 even when the file cannot be read. A value too long for its buffer is not copied, so
  // callers must initialise the buffers, each of kTailleEnteteMail bytes.
  try {
    const Entetes e = entetes_de(lignes_fichier(fichier, kLongueurLigne));
    copier_si_tient(e.sujet, sujet, kTailleEnteteMail);
    copier_si_tient(e.destinataire, destinataire, kTailleEnteteMail);
    copier_si_tient(e.expediteur, expediteur, kTailleEnteteMail);
  } catch (const std::exception&) {
  }
  return 1;
}

// Takes the first From line anywhere in the file, while entetes_de stops at Subject. Returns 0
// when there is none or when the address does not fit.
int32_t Mail_LireExpediteur(const char* fichier, char* expediteur, std::size_t taille) {
  try {
    for (const std::string& l : lignes_fichier(fichier, kLongueurLigne))
      if (commence(l, "From")) return copier_si_tient(valeur_apres(l, 4), expediteur, taille) ? 1 : 0;
  } catch (const std::exception&) {
  }
  return 0;
}

// Returns the number of described parts in the whole mail, or -1 on failure; a positive result
// therefore does not prove that part numero exists. Header values are cut to kTailleEnteteMail.
int32_t Mail_ExtrairePartie(const char* fichier, int32_t numero, char* type, char* description,
                            char* disposition, const char* fichier_partie) {
  try {
    // The target is emptied first, so a part without a body leaves an empty file rather than older
    // content, and an unusable path is noticed before the mail is read.
    if (fichier_partie == nullptr || !ecrire_fichier(fichier_partie, "")) return -1;
    const Partie p = lire_partie(lignes_fichier(fichier, kLongueurLigne), numero);
    copier_coupe(p.type, type, kTailleEnteteMail);
    copier_coupe(p.description, description, kTailleEnteteMail);
    copier_coupe(p.disposition, disposition, kTailleEnteteMail);
    if (!p.corps.empty() && !ecrire_fichier(fichier_partie, p.corps)) return -1;
    return p.decrites;
  } catch (const std::exception&) {
    return -1;
  }
}

namespace {
int32_t parametre_mime(const char* valeur, char* sortie, std::size_t taille,
                       std::initializer_list<std::string_view> cles) {
  if (valeur == nullptr) return 0;
  auto v = premier_parametre(valeur, cles);
  if (!v || v->empty()) return 0;
  // The text begins right after the key, so the first character is the '='. Thus name="a.txt"
  // arrives as ="a.txt", loses the sign and then both quotes, and gives a.txt with a result of 5.
  // An empty name returns 0, the same as no name.
  std::string s = valeur_apres(v->substr(1), 0);
  if (!s.empty() && s.front() == '"') s.erase(0, 1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  if (!s.empty() && s.back() == '"') s.pop_back();
  if (!copier_si_tient(s, sortie, taille)) return 0;
  return static_cast<int32_t>(s.size());
}
}  // namespace

int32_t Mime_LireParametreName(const char* valeur, char* sortie, std::size_t taille) {
  try {
    return parametre_mime(valeur, sortie, taille, {"NAME", "Name", "name"});
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t Mime_LireParametreFilename(const char* valeur, char* sortie, std::size_t taille) {
  try {
    return parametre_mime(valeur, sortie, taille, {"FILENAME", "Filename", "filename"});
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t Mail_DetecterNonReception(int64_t, const char* dossier, const char* nom,
                                  const char* sujet) {
  try {
    if (dossier == nullptr || nom == nullptr || sujet == nullptr || Chemin_NomSimple(nom) == 0)
      return 0;
    const std::string chemin = std::string(dossier) + "/" + nom;
    bool ouvert = false;
    std::string retour;
    // Two Subject lines are looked for in order: one that begins with the mail's own subject, then
    // a later one beginning with KW or DR, which belongs to the returned mail. That second subject
    // goes into the Avis list. Without it the mail is not a notice and nothing is written.
    for (const std::string& l : lignes_fichier(chemin.c_str(), kLongueurLigneAvis)) {
      if (!commence(l, "Subject")) continue;
      const std::string v = valeur_apres(l, 7);
      if (!ouvert) {
        ouvert = commence(v, sujet);
        continue;
      }
      if (commence(v, "KW") || commence(v, "DR")) {
        retour = v.substr(0, kTailleSujetRetour);
        break;
      }
    }
    if (retour.empty()) return 0;
    const std::string avis = std::string(dossier) + "/Avis";
    ajouter_liste(avis, "Subject", retour, kTailleListeAvis);
    vider(avis);
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t Reception_NommerFichier(char* nom, std::size_t taille, int32_t) {
  try {
    const auto dossier = dossier_du_nom(nom != nullptr ? nom : "");
    if (!dossier) return 0;
    // The counter moves on here, before the result is copied, so a buffer too small returns 0 but
    // still uses up a number.
    const int32_t n = numero_suivant(*dossier);
    if (n == 0) return 0;
    const std::string resultat = nom_partie(*dossier, n, ".txt");
    return copier_si_tient(resultat, nom, taille) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t Reception_NommerFichierCourant(char* nom, std::size_t taille, int32_t sorte) {
  try {
    const auto dossier = dossier_du_nom(nom != nullptr ? nom : "");
    if (!dossier) return 0;
    // Reads the counter without moving it, so it names the file after the part last reserved. The
    // caller passes the "File*" pattern again, since a name already completed is refused.
    const std::string resultat = nom_partie(*dossier, numero_courant(*dossier), extension_de(sorte));
    return copier_si_tient(resultat, nom, taille) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t Emetteur_EstDeConfiance(const char* adresse) {
  try {
    // Any error in the lookup ends as 0, so a sender whose table cannot be read is not trusted.
    return emetteur_liste(adresse, "EmetConf.tab", "\n\nEmetteur existant: ",
                          "\n\nEmetteur existant dans la table de base: ")
               ? 1
               : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

int32_t Emetteur_EstBlackListe(const char* adresse) {
  try {
    // Here an error also gives 0, which means not black-listed, and traiter_norme then goes on to
    // its question or its signalling.
    return emetteur_liste(adresse, "BlackLst.tab", "\n\nEmetteur black-list\xE9 existant: ",
                          "\n\nEmetteur black-list\xE9 existant dans la table de base: ")
               ? 1
               : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

ServicesReceptionCourrier ReceptionCourrier_DefinirServices(const ServicesReceptionCourrier& s) {
  return famille().installer(s);
}

int32_t Messagerie_CodeReception() { return etat().code; }

// The second argument is not used. Standard exceptions stop here, so callers see a trace line and
// a result of 0.
int32_t Messagerie_Recevoir(int64_t fenetre, const char*, const char* nom_reception) {
  try {
    return recevoir(fenetre, nom_reception);
  } catch (const std::exception&) {
    Trace_Analyse("R\xE9""ception interrompue\n");
    return 0;
  }
}
