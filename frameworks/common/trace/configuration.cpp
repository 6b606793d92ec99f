// Start and stop of the trace library, loading of log4crc.xml into the registries, the level
// change and query on that file, path-variable expansion and log directory creation.
//
// log4crc.xml: root element "log4c"; children "category" (name, priority, additivity,
// appender), "appender" (name, type, layout), "layout" (name, type), "rollingpolicy" (name,
// type, maxsize, maxnum) and "config" (nocleanup, bufsize, debug level, reread, nbmaxfile,
// filesize, indentation type), handled in document order.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "log4c.h"
#include "trace_interne.h"

namespace {

// Appended to the directory given to log4c_init, or opened relative to the current directory when
// none is given.
constexpr const char* kNomFichierConfig = "log4crc.xml";
constexpr size_t kLongueurExpansionMax = 1023;  // an expanded path keeps its first 1023 chars
constexpr mode_t kModeDossier = 0755;           // the process umask still applies
// Given to chmod, to which the umask does not apply, unlike the folder mode above.
constexpr mode_t kModeFichier = 0644;

// State shared by the whole library: whether it is started, where its configuration came from, and
// the settings read from it.
struct EtatConfiguration {
  int initialise = 0;
  std::optional<std::string> chemin_config;
  time_t ctime_config = 0;
  log4c_rc_t rc{};
  thelvane::trace::Reglages reglages;
};

EtatConfiguration g_etat;

// Letters and underscore are accepted anywhere, digits only after the first character: "LOG1" is a
// name, "1LOG" is not.
bool nom_variable(char c, bool premier) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (!premier && c >= '0' && c <= '9');
}

// An unset variable and an empty one give the same result.
std::string valeur_environnement(const std::string& nom) {
  const char* v = std::getenv(nom.c_str());
  return v ? v : "";
}

// Keeps two cases apart: nullopt when the attribute is absent, an empty string when it is present
// without a value. Callers leave a setting alone in the first case only.
std::optional<std::string> attribut(const sd_domnode_t& noeud, const char* nom) {
  const sd_domnode_t* a = sd_domnode_attrs_get(&noeud, nom);
  if (!a) return std::nullopt;
  return a->value.value_or("");
}

// The required name attribute of a category, appender, layout or rolling policy element;
// the element is skipped without it.
std::optional<std::string> nom_requis(const sd_domnode_t& noeud) {
  auto nom = attribut(noeud, "name");
  if (!nom) sd_error("attribute \"name\" is missing");
  return nom;
}

// A byte count with an optional suffix KB, MB or GB.
long long taille_avec_suffixe(const std::string& texte) {
  // Parsing stops at the first character that is no digit, and blanks may precede the suffix: "20
  // KB" gives 20480 and "10MB" gives 10485760. Text without leading digits gives 0.
  char* fin = nullptr;
  long long valeur = std::strtoll(texte.c_str(), &fin, 10);
  while (*fin == ' ' || *fin == '\t') ++fin;
  // Only two letters are compared, in either case, so "kbytes" counts as KB. Anything else leaves
  // the number as bytes.
  if (strncasecmp(fin, "KB", 2) == 0) valeur *= 1024LL;
  else if (strncasecmp(fin, "MB", 2) == 0) valeur *= 1048576LL;
  else if (strncasecmp(fin, "GB", 2) == 0) valeur *= 1073741824LL;
  return valeur;
}

// A missing value and a non-numeric one both give 0.
int entier(const std::optional<std::string>& texte) {
  return texte ? std::atoi(texte->c_str()) : 0;
}

// Looks the category up, creating it and its ancestors if needed, then applies the attributes that
// are present. An absent attribute leaves the current value, so a second element for the same name
// adds to the first.
void lire_categorie(const sd_domnode_t& noeud) {
  const auto nom = nom_requis(noeud);
  if (!nom) return;
  log4c_category_t* categorie = log4c_category_get(nom->c_str());
  if (const auto priorite = attribut(noeud, "priority"))
    log4c_category_set_priority(categorie, log4c_priority_to_int(priorite->c_str()));
  if (const auto additivite = attribut(noeud, "additivity")) {
    if (strcasecmp(additivite->c_str(), "true") == 0) {
      log4c_category_set_additivity(categorie, 1);
    } else if (strcasecmp(additivite->c_str(), "false") == 0) {
      log4c_category_set_additivity(categorie, 0);
    } else {
      // An invalid value is reported and the additivity stays as it was.
      sd_error("additivity value is invalid : %s", additivite->c_str());
    }
  }
  // The reference is expanded in the same way as the name in lire_appender; otherwise a path
  // holding a variable would designate a different appender. If the expansion fails, the category
  // keeps the appender it had.
  if (const auto appender = attribut(noeud, "appender")) {
    if (const auto chemin = thelvane::trace::expanser_variables(*appender))
      log4c_category_set_appender(categorie, log4c_appender_get(chemin->c_str()));
  }
}

// The appender is registered under its expanded name. An element whose name cannot be expanded is
// skipped entirely.
void lire_appender(const sd_domnode_t& noeud) {
  const auto nom = nom_requis(noeud);
  if (!nom) return;
  const auto chemin = thelvane::trace::expanser_variables(*nom);
  if (!chemin) return;
  log4c_appender_t* appender = log4c_appender_get(chemin->c_str());
  if (const auto type = attribut(noeud, "type")) {
    // "rollingfile" is no registered type: its attributes are read and the appender stays
    // without type, so it writes nothing.
    if (*type == "rollingfile") {
      attribut(noeud, "logdir");
      attribut(noeud, "prefix");
      attribut(noeud, "rollingpolicy");
    }
    log4c_appender_set_type(appender, log4c_appender_type_get(type->c_str()));
  }
  if (const auto layout = attribut(noeud, "layout"))
    log4c_appender_set_layout(appender, log4c_layout_get(layout->c_str()));
}

void lire_layout(const sd_domnode_t& noeud) {
  const auto nom = nom_requis(noeud);
  if (!nom) return;
  log4c_layout_t* layout = log4c_layout_get(nom->c_str());
  if (const auto type = attribut(noeud, "type"))
    log4c_layout_set_type(layout, log4c_layout_type_get(type->c_str()));
}

// A policy without a type is still looked up under its name, but its fields are left as they are.
void lire_rollingpolicy(const sd_domnode_t& noeud) {
  const auto nom = nom_requis(noeud);
  if (!nom) return;
  log4c_rollingpolicy_t* politique = thelvane::trace::rollingpolicy_get(nom->c_str());
  const auto type = attribut(noeud, "type");
  if (!type) return;
  politique->type_name = *type;
  politique->type = log4c_rollingpolicy_type_get(type->c_str());
  if (*type == "sizewin") {
    const auto maxsize = attribut(noeud, "maxsize");
    // Without maxsize a "sizewin" policy gets 20480 bytes, and without maxnum it gets 5. Other
    // types leave both fields untouched.
    politique->maxsize = maxsize ? static_cast<long>(taille_avec_suffixe(*maxsize)) : 20480;
    const auto maxnum = attribut(noeud, "maxnum");
    politique->maxnum = maxnum ? std::atoi(maxnum->c_str()) : 5;
  }
}

// Unlike the other settings, the number is read strictly: "12" gives 12, while "12x", "-5" or a
// value beyond 32 bits gives 0, which the message reports as deactivated.
void lire_reglage_rotation(const sd_domnode_t& noeud, uint32_t& reglage, const char* nom) {
  uint32_t valeur = 0;
  if (log4c_str_to_uint32(noeud.value.value_or("").c_str(), &valeur)) {
    reglage = valeur;
  } else {
    reglage = 0;
    sd_debug("deactivating log4c %s", nom);
  }
}

// Elements with other names are ignored. When one is repeated the last wins, except for
// indentation, whose values are joined.
void lire_config(log4c_rc_t* rc, const sd_domnode_t& config) {
  auto& reglages = g_etat.reglages;
  for (const auto& enfant : config.children) {
    const std::string& nom = enfant->name;
    if (nom == "nocleanup") {
      rc->config.nocleanup = entier(enfant->value);
    } else if (nom == "bufsize") {
      // Accepts the size suffixes, so "1KB" cuts messages at 1024 bytes, terminator included.
      rc->config.bufsize = static_cast<int>(taille_avec_suffixe(enfant->value.value_or("")));
    } else if (nom == "debug") {
      rc->config.debug = entier(attribut(*enfant, "level"));
    } else if (nom == "reread") {
      rc->config.reread = entier(enfant->value);
    } else if (nom == "nbmaxfile") {
      lire_reglage_rotation(*enfant, reglages.nbmaxfile, "nbmaxfile");
    } else if (nom == "filesize") {
      lire_reglage_rotation(*enfant, reglages.filesize, "filesize");
    } else if (nom == "indentation") {
      const auto type = attribut(*enfant, "type");
      if (!type) continue;
      std::string unite;
      for (size_t i = 0; i < type->size(); ++i) {
        // A backslash followed by t, two characters in the XML, becomes one tab. A backslash
        // before anything else, or at the end, is copied as it is.
        if ((*type)[i] == '\\' && i + 1 < type->size() && (*type)[i + 1] == 't') {
          unite += '\t';
          ++i;
        } else {
          unite += (*type)[i];
        }
      }
      // Appends to what earlier indentation elements gave. The text is cleared only by log4c_fini,
      // so loading twice without it joins both.
      reglages.indentation = reglages.indentation.value_or("") + unite;
    }
  }
}

// The category children of the root, in order, with their name and priority attributes;
// `visiter` answers false to stop. A category without one of them ends the visit with a
// diagnostic; the answer says whether the visit went through without such a category.
template <typename Visiteur>
bool visiter_categories(sd_domnode_t& document, Visiteur visiter) {
  for (auto& enfant : document.children) {
    if (enfant->name != "category") continue;
    sd_domnode_t* nom = sd_domnode_attrs_get(enfant.get(), "name");
    if (!nom) {
      sd_error("attribute \"name\" is missing");
      return false;
    }
    // The node is passed on by reference so that the visitor can change the priority inside the
    // document, which log4c_change_category_log_level then writes back.
    sd_domnode_t* priorite = sd_domnode_attrs_get(enfant.get(), "priority");
    if (!priorite) {
      sd_error("attribute \"priority\" is missing");
      return false;
    }
    // A visitor that stops early is no failure: the function still answers true.
    if (!visiter(nom->value.value_or(""), *priorite)) break;
  }
  return true;
}

}  // namespace

// Exposes the settings part of g_etat. The pointer is constant but its target is not, so values
// set by a load are seen by the code that reads bufsize while logging.
log4c_rc_t* const log4c_rc = &g_etat.rc;

namespace thelvane::trace {

Reglages& reglages() { return g_etat.reglages; }

// Works in one pass: with D set to /var, "$D/log" gives "/var/log", and a dollar sign inside a
// variable's value is not expanded in turn. Gives nullopt, with a message on stderr, for a
// malformed ${...} or an empty result.
std::optional<std::string> expanser_variables(std::string_view texte) {
  // Only $NAME and ${NAME} are expanded, from this process's environment; nothing else is
  // interpreted and no shell is started. An unset variable expands to nothing.
  std::string resultat;
  bool valide = true;
  for (size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    // A dollar sign at the very end is ordinary text, as is one followed by a character that
    // cannot begin a name, such as in "$5".
    if (c != '$' || i + 1 >= texte.size()) {
      resultat += c;
      continue;
    }
    if (texte[i + 1] == '{') {
      const auto fin = texte.find('}', i + 2);
      const std::string nom(texte.substr(i + 2, fin == std::string_view::npos ? 0 : fin - i - 2));
      // A missing closing brace, an empty name or a bad character invalidates the whole text, not
      // just this variable: "a/${1B}/c" gives no result at all.
      bool nom_valide = fin != std::string_view::npos && !nom.empty();
      for (size_t k = 0; nom_valide && k < nom.size(); ++k) nom_valide = nom_variable(nom[k], k == 0);
      if (!nom_valide) {
        valide = false;
        break;
      }
      resultat += valeur_environnement(nom);
      // Left on the closing brace, since the loop's increment moves past it.
      i = fin;
    } else if (nom_variable(texte[i + 1], true)) {
      size_t j = i + 1;
      while (j < texte.size() && nom_variable(texte[j], false)) ++j;
      resultat += valeur_environnement(std::string(texte.substr(i + 1, j - i - 1)));
      // j is the first character after the name, so stepping back by one lets the loop resume
      // exactly there: in "$LOG-1" it resumes at the dash.
      i = j - 1;
    } else {
      resultat += c;
    }
  }
  if (valide) {
    // Only the first line is kept, and the length limit applies to that line.
    if (const auto fin_ligne = resultat.find('\n'); fin_ligne != std::string::npos)
      resultat.resize(fin_ligne);
    if (resultat.size() > kLongueurExpansionMax) resultat.resize(kLongueurExpansionMax);
  }
  // Empty counts as failure: an unset variable alone gives no result, while the same variable
  // followed by "/x" gives "/x".
  if (!valide || resultat.empty()) {
    const std::string original(texte);
    std::fprintf(stderr, "Echec de recuperation du chemin etendu pour '%s'.\n", original.c_str());
    return std::nullopt;
  }
  return resultat;
}

}  // namespace thelvane::trace

// Answers 0 when the configuration was loaded or the library was already started, -1 when it was
// not loaded but the root received the given appender, and 1 when neither happened.
int log4c_init(const char* a_directory, const char* a_appender) {
  auto& e = g_etat;
  if (e.initialise) {
    sd_debug("log4c already initialized ]");
    return 0;
  }
  e.initialise = 1;
  // Types are registered before the load because the configuration refers to them by name.
  thelvane::trace::enregistrer_types_layout();
  thelvane::trace::enregistrer_types_appender();

  bool charge = false;
  bool rester_initialise = false;
  std::optional<std::string> chemin;
  if (a_directory && *a_directory) {
    if (const auto dossier = thelvane::trace::expanser_variables(a_directory)) {
      chemin = *dossier + "/" + kNomFichierConfig;
    } else {
      sd_error("expand_path_variables %s failed (incorrect path format)", a_directory);
      // A directory that cannot be expanded leaves the library marked as started; the other
      // failures clear the mark further down.
      rester_initialise = true;
    }
  } else {
    chemin = kNomFichierConfig;
  }
  if (chemin) {
    e.chemin_config = chemin;
    if (FILE* fp = std::fopen(chemin->c_str(), "r")) {
      // One character is read so that an empty file gets its own diagnostic instead of a parsing
      // failure.
      const int premier = std::fgetc(fp);
      std::fclose(fp);
      struct stat st;
      if (::stat(chemin->c_str(), &st) == 0) {
        e.ctime_config = st.st_ctime;
      } else {
        sd_error("sd_stat_ctime %s failed", chemin->c_str());
      }
      if (premier == EOF) {
        sd_error("file %s empty", chemin->c_str());
      } else if (log4c_load(chemin->c_str()) != 0) {
        sd_error("loading %s failed", chemin->c_str());
      } else {
        charge = true;
      }
    } else {
      sd_error("File %s cannot be read", chemin->c_str());
    }
  }
  // Clearing the mark lets a later call try again, for example once the file exists.
  if (!charge && !rester_initialise) e.initialise = 0;

  // Names shorter than two characters are ignored. This comes after the load, so the given
  // appender replaces the one the file set on the root.
  if (a_appender && std::strlen(a_appender) >= 2) {
    log4c_category_set_appender(log4c_category_get(LOG4C_CATEGORY_DEFAULT),
                                log4c_appender_get(a_appender));
    return charge ? 0 : -1;
  }
  if (charge) return 0;
  sd_debug("Parameter log4c_appender null or empty");
  return 1;
}

// Takes things down from user to used: categories refer to appenders and appenders to layouts, so
// the categories go first and the types last. Each path answers 0.
int log4c_fini(void) {
  auto& e = g_etat;
  e.reglages.indentation.reset();
  e.chemin_config.reset();
  // The indentation and the path are already cleared here, but the registries stay and the library
  // remains marked as started, so a following log4c_init returns at once.
  if (e.rc.config.nocleanup) {
    sd_debug("not cleaning up--nocleanup specified in conf");
    return 0;
  }
  if (!e.initialise) return 0;
  e.initialise = 0;
  thelvane::trace::detruire_categories();
  thelvane::trace::detruire_appenders();
  thelvane::trace::detruire_layouts();
  thelvane::trace::detruire_rollingpolicies();
  log4c_appender_types_free();
  log4c_layout_types_free();
  thelvane::trace::liberer_types_rollingpolicy();
  return 0;
}

int log4c_load(const char* a_filename) { return log4c_rc_load(log4c_rc, a_filename); }

// Only the values of the "config" element and the cleanup attribute go to a_rc; categories,
// appenders, layouts, policies and the rotation and indentation settings are shared by the
// process. Answers -1 for a null argument, an unreadable document or a wrong root name, and 0
// otherwise, even if some elements were skipped with a diagnostic.
int log4c_rc_load(log4c_rc_t* a_rc, const char* a_filename) {
  if (!a_rc || !a_filename) return -1;
  sd_domnode_t document;
  if (sd_domnode_load(&document, a_filename) != 0) return -1;
  if (document.name != "log4c") {
    sd_error("invalid root name %s", document.name.c_str());
    return -1;
  }
  if (const auto cleanup = attribut(document, "cleanup")) {
    sd_debug("attribute \"cleanup\" is deprecated");
    // The old attribute has the opposite sense: cleanup="0" gives nocleanup 1. It is read before
    // the children, so a nocleanup element overrides it.
    a_rc->config.nocleanup = std::atoi(cleanup->c_str()) == 0 ? 1 : 0;
  }
  for (const auto& enfant : document.children) {
    const std::string& nom = enfant->name;
    if (nom == "category") lire_categorie(*enfant);
    else if (nom == "appender") lire_appender(*enfant);
    else if (nom == "layout") lire_layout(*enfant);
    else if (nom == "rollingpolicy") lire_rollingpolicy(*enfant);
    else if (nom == "config") lire_config(a_rc, *enfant);
  }
  return 0;
}

int log4c_isInit(void) { return g_etat.initialise == 1 ? 1 : 0; }

const char* log4c_version(void) { return LOG4C_VERSION_TEXTE; }

// Edits the file only: it loads the document, changes the priority attributes and writes it back.
// Categories already in memory keep their level until the file is loaded again. A null a_category
// designates every category.
int log4c_change_category_log_level(const char* a_filename, const char* a_category,
                                    const char* a_priority) {
  // The label is checked before the file is opened, so an invalid one cannot end up in the
  // configuration.
  if (log4c_priority_to_int(a_priority) == LOG4C_PRIORITY_INVALIDE) {
    sd_debug("%s is not a valid priority label", a_priority ? a_priority : "(null)");
    return -1;
  }
  if (!a_filename) return -1;
  sd_domnode_t document;
  if (sd_domnode_load(&document, a_filename) != 0) {
    sd_error("could not parse file %s", a_filename);
    return -1;
  }
  bool change = false;
  const bool complet = visiter_categories(document, [&](const std::string& nom, sd_domnode_t& p) {
    if (a_category && strcasecmp(nom.c_str(), a_category) != 0) return true;
    p.value = std::string(a_priority);
    change = true;
    return a_category == nullptr;  // a named category: the first match only
  });
  // For a named category, an incomplete element met before the match is a failure and nothing is
  // written. For all categories it only ends the visit, and the changes made up to there are
  // saved.
  if (a_category) {
    if (!complet) return -1;
    if (!change) {
      sd_error("category %s not found in %s configuration file", a_category, a_filename);
      return -1;
    }
  } else if (!change) {
    return -1;
  }
  switch (thelvane::trace::enregistrer_document(document, a_filename)) {
    case thelvane::trace::EchecEcriture::ouverture:
      sd_error("opening file %s for writing failed with errno %d", a_filename, errno);
      return -1;
    case thelvane::trace::EchecEcriture::ecriture:
      sd_error("writing file %s from dom node failed with errno %d", a_filename, errno);
      return -1;
    case thelvane::trace::EchecEcriture::aucun:
      break;
  }
  return 0;
}

// Reads the level from the file, not from memory. The visitor never stops, so when several
// elements match, the last one decides; with a null a_category that is the last category visited.
int log4c_get_log_level(const char* a_filename, const char* a_category) {
  if (!a_filename) return LOG4C_PRIORITY_INVALIDE;
  sd_domnode_t document;
  if (sd_domnode_load(&document, a_filename) != 0) return LOG4C_PRIORITY_INVALIDE;
  int valeur = LOG4C_PRIORITY_INVALIDE;
  visiter_categories(document, [&](const std::string& nom, sd_domnode_t& p) {
    if (!a_category || strcasecmp(nom.c_str(), a_category) == 0)
      valeur = log4c_priority_to_int(p.value.value_or("").c_str());
    return true;
  });
  return valeur;
}

// Answers 0 when the folder exists at the end, the errno of the mkdir that failed, or 1 for the
// other failures.
int log4c_create_log_directory(const char* a_path) {
  if (!a_path) return 1;
  const auto chemin = thelvane::trace::expanser_variables(a_path);
  if (!chemin) return 1;
  // Parents first; an existing folder counts as created.
  for (size_t fin = 1; fin <= chemin->size(); ++fin) {
    // Each slash ends one prefix to create, and starting at 1 skips a leading slash: "/a/b"
    // creates "/a", then "/a/b".
    if (fin < chemin->size() && (*chemin)[fin] != '/') continue;
    const std::string dossier = chemin->substr(0, fin);
    if (::mkdir(dossier.c_str(), kModeDossier) != 0 && errno != EEXIST) return errno ? errno : 1;
  }
  // EEXIST is also reported when a plain file bears the name, so the last step checks that the
  // path really is a folder.
  struct stat st;
  return ::stat(chemin->c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : 1;
}

// The text must come from malloc or its family, because it is resized in place. After a success
// the old pointer may be invalid and only *a_text may be used; after a failure the text is
// unchanged.
int log4c_expand_path_variables(char** a_text) {
  if (!a_text || !*a_text) return 1;
  const auto resultat = thelvane::trace::expanser_variables(*a_text);
  if (!resultat) return 1;
  const size_t avant = std::strlen(*a_text) + 1;
  void* nouveau = std::realloc(*a_text, resultat->size() + 1);
  if (!nouveau) {
    std::fprintf(stderr, "Erreur de reallocation de memoire de %lu vers %lu.\n",
                 static_cast<unsigned long>(avant),
                 static_cast<unsigned long>(resultat->size() + 1));
    return 1;
  }
  *a_text = static_cast<char*>(nouveau);
  std::memcpy(*a_text, resultat->c_str(), resultat->size() + 1);
  return 0;
}

// Answers 1 for success and 0 for failure, the reverse of most functions here, and writes *a_value
// only on success. Signs and inner blanks are refused; empty or blank text is accepted as 0.
int log4c_str_to_uint32(const char* a_text, uint32_t* a_value) {
  if (!a_text || !a_value) return 0;
  std::string_view t = a_text;
  const auto debut = t.find_first_not_of(" \t\r\n");
  t = debut == std::string_view::npos ? std::string_view() : t.substr(debut);
  // On an empty view the search gives npos, and adding 1 wraps to 0, so the view simply stays
  // empty.
  t = t.substr(0, t.find_last_not_of(" \t\r\n") + 1);
  // The largest value, 4294967295, has ten digits. The limit also keeps the sum below far from
  // overflowing 64 bits, but it counts leading zeros too.
  if (t.size() > 10) return 0;
  uint64_t valeur = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    valeur = valeur * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits can still exceed 32 bits: 4294967296 is refused here.
  if (valeur > UINT32_MAX) return 0;
  *a_value = static_cast<uint32_t>(valeur);
  return 1;
}

// Trims in place and returns the same pointer, so the text has to be writable and a caller can
// still free it.
char* log4c_str_trim(char* a_text) {
  if (!a_text) return nullptr;
  const auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t longueur = std::strlen(a_text);
  while (longueur > 0 && blanc(a_text[longueur - 1])) a_text[--longueur] = '\0';
  size_t debut = 0;
  while (debut < longueur && blanc(a_text[debut])) ++debut;
  // The ranges may overlap, hence memmove; the extra byte moves the terminator. For "  ab " three
  // bytes move to the front.
  std::memmove(a_text, a_text + debut, longueur - debut + 1);
  return a_text;
}

int log4c_set_read_write_permissions(const char* a_path) {
  if (!a_path) return -1;
  return ::chmod(a_path, kModeFichier);
}

void log4c_reread(void) {}
void __log4c_init(void) {}
void __log4c_fini(void) {}

// Hands out a copy, so later changes to the environment do not affect it. When the variable is not
// set, the answer is 1 and *a_copy is left untouched.
int log4c_get_key_environnement(const char* a_name, char** a_copy) {
  if (!a_name || !a_copy) return 1;
  const char* valeur = std::getenv(a_name);
  if (!valeur) return 1;
  *a_copy = strdup(valeur);  // the caller frees it
  return *a_copy ? 0 : 1;
}
