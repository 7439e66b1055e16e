# The texts of the Velkor skin in English, French and Spanish: every identifier of Tornel's
# string table, the skin's own captions and the library terms. "^M" breaks a line. A
# translation must take the same %d / %s values, in the same order, as the English text.

LANGUAGES = ["English", "French", "Spanish"]

# identifier: (English, French, Spanish)
STRINGS = {
    "stridRecErrorOutputFile": (
        "Couldn't create output file for recording.^MVerify file path and drive free space.",
        "Impossible de créer le fichier d'enregistrement.^MVérifiez le chemin et l'espace libre sur le disque.",
        "No se pudo crear el archivo de grabación.^MCompruebe la ruta y el espacio libre en el disco."),
    "stridWaveMapper": ("Wave Mapper", "Périphérique audio par défaut", "Dispositivo de audio predeterminado"),
    "stridBadResolution": (
        "The application cannot run.^MThe display resolution should be set to 1024x768 or higher.",
        "L'application ne peut pas démarrer.^MLa résolution de l'écran doit être d'au moins 1024x768.",
        "La aplicación no puede iniciarse.^MLa resolución de pantalla debe ser de 1024x768 o superior."),
    "stridBadSkinFolder": (
        "The folder specified doesn't contain a valid skin",
        "Le dossier indiqué ne contient pas de skin valide",
        "La carpeta indicada no contiene un skin válido"),
    "stridBadDirectX": (
        "No sound card detected.^MThe application will exit now.",
        "Aucune carte son détectée.^ML'application va se fermer.",
        "No se ha detectado ninguna tarjeta de sonido.^MLa aplicación se cerrará."),
    "stridSoundcardWarning": (
        "It is highly recommended that you test the application with two sound cards.^MClick OK to continue.",
        "Il est vivement conseillé d'utiliser deux cartes son (une pour la sortie, une pour le casque).^MCliquez sur OK pour continuer.",
        "Se recomienda usar dos tarjetas de sonido (una para la salida, otra para los auriculares).^MPulse Aceptar para continuar."),
    "stridNoDx8Warning": (
        "There are no sound devices in your system that Tornel can use fully.^MSome features may not work properly.",
        "Aucun périphérique audio du système n'offre toutes les fonctions de Tornel.^MCertaines fonctions risquent de mal fonctionner.",
        "Ningún dispositivo de sonido del sistema ofrece todas las funciones de Tornel.^MAlgunas funciones pueden no funcionar bien."),
    "stridDxEmulationWarning": (
        "At least one of the selected sound devices is emulated.^MThe application may not work properly.",
        "Au moins un des périphériques audio choisis est émulé.^ML'application risque de mal fonctionner.",
        "Al menos uno de los dispositivos de sonido elegidos está emulado.^MLa aplicación puede no funcionar bien."),
    "stridDxNoContRateWarning": (
        "At least one of the selected sound devices^Mdoes not support continuous pitch change.^MThe pitch control may not work properly.",
        "Au moins un des périphériques audio choisis^Mne permet pas de varier le pitch en continu.^MLe pitch risque de mal fonctionner.",
        "Al menos uno de los dispositivos de sonido elegidos^Mno admite el cambio continuo de pitch.^MEl pitch puede no funcionar bien."),
    "stridBadDatabase": ("Couldn't open the database.", "Impossible d'ouvrir la base de données.",
                         "No se pudo abrir la base de datos."),
    "stridNoSkinFiles": ("There are no available skins.", "Aucun skin disponible.", "No hay ningún skin disponible."),
    "stridBadSkinFile": ("Couldn't load the xml skin.", "Impossible de charger le skin.", "No se pudo cargar el skin."),
    "stridSwitchToKbdWarn": (
        "The controller couldn't be detected. Switching to PC keyboard.",
        "Contrôleur introuvable. Passage au clavier de l'ordinateur.",
        "No se encuentra el controlador. Se usará el teclado del ordenador."),
    "stridShouldRestart": (
        "Some parameters will not take effect until you restart the application.",
        "Certains réglages ne prendront effet qu'au prochain démarrage.",
        "Algunos ajustes no tendrán efecto hasta que reinicie la aplicación."),
    "stridSelectScanFolder": ("Select folder to scan", "Choisissez le dossier à analyser", "Elija la carpeta que desea explorar"),
    "stridFileOpenError": ("Could not open file %s", "Impossible d'ouvrir le fichier %s", "No se pudo abrir el archivo %s"),
    "stridAreYouSure": ("Are you sure?", "Êtes-vous sûr ?", "¿Está seguro?"),
    "stridOK": ("OK", "OK", "Aceptar"),
    "stridYes": ("Yes", "Oui", "Sí"),
    "stridYesToAll": ("Yes to all", "Oui pour tout", "Sí a todo"),
    "stridNo": ("No", "Non", "No"),
    "stridCancel": ("Cancel", "Annuler", "Cancelar"),
    "stridFilesAdded": ("%d files added", "%d fichiers ajoutés", "%d archivos añadidos"),
    "stridNoFilesAdded": ("No files added", "Aucun fichier ajouté", "No se añadió ningún archivo"),
    "stridAddingFile": ("Adding file : \"%s\"", "Ajout du fichier : « %s »", "Añadiendo el archivo: «%s»"),
    "stridScanningDrives": ("Scanning : ", "Analyse : ", "Explorando: "),
    "stridCleaningDB": ("Cleaning database...", "Nettoyage de la bibliothèque...", "Limpiando la biblioteca..."),
    "stridCheckingRecord": ("Checking title : \"%s\" (%s)", "Vérification du titre : « %s » (%s)",
                            "Comprobando el título: «%s» (%s)"),
    "stridDeleteRecord": ("Do you want to delete the title \"%s\" (%s)?",
                          "Voulez-vous supprimer le titre « %s » (%s) ?",
                          "¿Desea eliminar el título «%s» (%s)?"),
    "stridConfirmDelete": ("Are you sure you want to delete the current song?",
                           "Voulez-vous vraiment supprimer le morceau sélectionné ?",
                           "¿Seguro que desea eliminar la pista seleccionada?"),
    "stridYesKeep": ("Yes, keep file", "Oui, garder le fichier", "Sí, conservar el archivo"),
    "stridYesDelete": ("Yes, delete file", "Oui, effacer le fichier", "Sí, borrar el archivo"),
    "stridPlaylistFiles": ("Playlist files", "Playlists", "Listas de reproducción"),
    "stridMediaFiles": ("Media files", "Fichiers audio", "Archivos de audio"),
    "stridAllfiles": ("All files", "Tous les fichiers", "Todos los archivos"),
    "stridOpen": ("Open", "Ouvrir", "Abrir"),
    "stridEnterURL": ("Enter URL", "Saisissez l'adresse", "Escriba la dirección"),
    "stridAllSongs": ("All songs", "Tous les morceaux", "Todas las pistas"),
    "stridSearchResults": ("Search results", "Résultats de la recherche", "Resultados de la búsqueda"),
    "stridPreset": ("Preset_%d", "Preset_%d", "Preset_%d"),
    "stridDeletePreset": ("Delete", "Supprimer", "Eliminar"),
    "stridDefaultPreset": ("Default Values", "Valeurs par défaut", "Valores predeterminados"),
    "stridNewPreset": ("New...", "Nouveau...", "Nuevo..."),
    "stridSavePreset": ("Save...", "Enregistrer...", "Guardar..."),
    "stridDeletePresetConfirm": ("Delete current preset?", "Supprimer ce preset ?", "¿Eliminar este preset?"),
    "stridOverwritePresetConfirm": ("Overwrite current preset?", "Remplacer ce preset ?", "¿Sobrescribir este preset?"),
    "dlgidNoDevice": ("No device", "Aucun", "Ninguno"),
    "dlgidConfiguration": ("Configuration", "Configuration", "Configuración"),
    "dlgidGeneral": ("General", "Général", "General"),
    "dlgidOK": ("OK", "OK", "Aceptar"),
    "dlgidCancel": ("Cancel", "Annuler", "Cancelar"),
    "dlgidSoundHardware": ("Sound hardware", "Matériel audio", "Hardware de sonido"),
    "dlgidSoundFileSystem": ("Sound file system", "Fichiers audio", "Archivos de audio"),
    "dlgidController": ("Controller", "Contrôleur", "Controlador"),
    "dlgidMonitorDevice": ("&Monitor device:", "Sortie &casque (pré-écoute) :", "Salida de &auriculares (previa):"),
    "dlgidPlayer1Device": ("Player &1 device:", "Sortie platine &1 :", "Salida del plato &1:"),
    "dlgidPlayer2Device": ("Player &2 device:", "Sortie platine &2 :", "Salida del plato &2:"),
    "dlgidLatency": ("&Latency (ms):", "&Latence (ms) :", "&Latencia (ms):"),
    "dlgidInputDevice": ("&Input device:", "&Entrée :", "&Entrada:"),
    "dlgidOutputDevice": ("&Output device:", "&Sortie :", "&Salida:"),
    "dlgidMicSettings": ("Microphone Settings", "Réglages du micro", "Ajustes del micrófono"),
    "dlgidMicEnabled": ("Microphone &Enabled", "Micro &activé", "Micrófono &activado"),
    "dlgidMicHardwareMode": ("Use Direct &Hardware Mode", "Mode &direct (sans latence)", "Modo &directo (sin latencia)"),
    "dlgidUseHwBuffers": ("&Use hardware-mixed buffers (Default)", "&Mixage par la carte son (par défaut)",
                          "&Mezcla en la tarjeta de sonido (predeterminado)"),
    "dlgidMainDevice": ("Main &device:", "Sortie &principale :", "Salida &principal:"),
    "dlgidHintUseHwBuffers": ("Must be activated to play multichannel audio",
                              "Nécessaire pour lire de l'audio multicanal",
                              "Necesario para reproducir audio multicanal"),
    "dlgidConfirmHwBuf": (
        "Disabling hardware-mixed buffers will prevent proper multichannel audio management. Are you sure you want to do this?",
        "Sans mixage par la carte son, l'audio multicanal ne sera plus géré correctement. Voulez-vous vraiment continuer ?",
        "Sin la mezcla en la tarjeta de sonido, el audio multicanal no se gestionará bien. ¿Seguro que desea continuar?"),
    "dlgidBufferSize": ("&Buffer size (ms):", "Taille du &tampon (ms) :", "Tamaño del &búfer (ms):"),
    "dlgidInMemoryCache": ("&In-memory cache (KB):", "Cache en &mémoire (Ko) :", "Caché en &memoria (KB):"),
    "dlgidDiskCache": ("Disk &cache (MB):", "Cache &disque (Mo) :", "Caché en &disco (MB):"),
    "dlgidFileTypes": ("File &types:", "&Types de fichiers :", "&Tipos de archivo:"),
    "dlgidExcludedFolders": ("E&xcluded folders:", "Dossiers e&xclus :", "Carpetas e&xcluidas:"),
    "dlgidDeviceName": ("&Device Name:", "&Nom du périphérique :", "&Nombre del dispositivo:"),
    "dlgidCOMPort": ("&COM port:", "Port &COM :", "Puerto &COM:"),
    "dlgidBaudRate": ("Baud &rate:", "&Vitesse (bauds) :", "&Velocidad (baudios):"),
    "dlgidKeyboard": ("Keyboard", "Clavier", "Teclado"),
    "dlgidKeys": ("Keys", "Touches", "Teclas"),
    "dlgidPlayers": ("Players", "Platines", "Platos"),
    "dlgidParameters": ("Parameters", "Paramètres", "Parámetros"),
    "dlgidCoastStart": ("&FX on Play start time (ms):", "Démarrage du &moteur (ms) :", "Arranque del &motor (ms):"),
    "dlgidCoastStop": ("FX on Play sto&p time (ms):", "Arrêt du m&oteur (ms) :", "Parada del m&otor (ms):"),
    "dlgidDefaultPlaylist": ("Default playlist", "Playlist par défaut", "Lista predeterminada"),
    "dlgidStartRemain": ("&Start players in time remaining mode", "&Afficher le temps restant au démarrage",
                         "&Mostrar el tiempo restante al iniciar"),
    "dlgidEffects": ("Effects", "Effets", "Efectos"),
    "dlgidFx1": ("FX &1:", "FX &1 :", "FX &1:"),
    "dlgidFx2": ("FX &2:", "FX &2 :", "FX &2:"),
    "dlgidFx3": ("FX &3:", "FX &3 :", "FX &3:"),
    "dlgidFx4": ("FX &4:", "FX &4 :", "FX &4:"),
    "dlgidTreble": ("&Treble:", "&Aigus :", "&Agudos:"),
    "dlgidMedium": ("&Medium:", "&Médiums :", "&Medios:"),
    "dlgidBass": ("&Bass:", "&Basses :", "&Graves:"),
    "dlgidActiveCache": ("&Active cache", "&Cache actif", "&Caché activa"),
    "dlgidSkins": ("Skins", "Skins", "Skins"),
    "dlgidSkinPreview": ("Preview", "Aperçu", "Vista previa"),
    "dlgidSkinName": ("&Skin name:", "&Skin :", "&Skin:"),
    "dlgidRecorder": ("Recorder", "Enregistrement", "Grabación"),
    "dlgidRecorderDevice": ("&Device", "&Sortie enregistrée", "&Salida grabada"),
    "dlgidRecorderFileName": ("&File Name", "&Fichier", "&Archivo"),
    "dlgidRecorderBrowse": ("&Browse", "&Parcourir", "&Examinar"),
    "dlgidRecorderFormat": ("F&ormat", "F&ormat", "F&ormato"),
    "dlgidStickControl": ("Stick control", "Joystick", "Joystick"),
    "dlgidStickInterval": ("&Interval (ms):", "&Intervalle (ms) :", "&Intervalo (ms):"),
    "dlgidStickSensibility": ("&Sensitivity (%):", "&Sensibilité (%) :", "&Sensibilidad (%):"),
    "dlgidLoadDefaultSongs": ("&Load default songs during startup", "&Charger les morceaux d'accueil au démarrage",
                              "&Cargar las pistas de bienvenida al iniciar"),
    "dlgidUseASPI": ("&Use ASPI", "&Utiliser ASPI", "&Usar ASPI"),
    "dlgidUseLanguage": ("&If available, use language:", "&Langue (si disponible) :", "&Idioma (si está disponible):"),
    "stridMicToggleFxEnabled1": ("Enable/Disable Mic Effect 1", "Activer/couper l'effet micro 1", "Activar/desactivar efecto de micro 1"),
    "stridMicToggleFxEnabled2": ("Enable/Disable Mic Effect 2", "Activer/couper l'effet micro 2", "Activar/desactivar efecto de micro 2"),
    "stridMicToggleFxEnabled3": ("Enable/Disable Mic Effect 3", "Activer/couper l'effet micro 3", "Activar/desactivar efecto de micro 3"),
    "stridMicToggleFxWindow1": ("Show/Hide Mic Effect Window 1", "Afficher/masquer l'effet micro 1", "Mostrar/ocultar efecto de micro 1"),
    "stridMicToggleFxWindow2": ("Show/Hide Mic Effect Window 2", "Afficher/masquer l'effet micro 2", "Mostrar/ocultar efecto de micro 2"),
    "stridMicToggleFxWindow3": ("Show/Hide Mic Effect Window 3", "Afficher/masquer l'effet micro 3", "Mostrar/ocultar efecto de micro 3"),
    "stridFoldersSkipped": ("%d folders could not be read", "%d dossiers n'ont pas pu être lus", "%d carpetas no se pudieron leer"),
    "stridSongNotFound": (
        "Could not open file %s: it does not exist",
        "Impossible d'ouvrir le fichier %s : il n'existe pas",
        "No se pudo abrir el archivo %s: no existe"),
    "stridSongIsFolder": (
        "Could not open %s: it is a folder, not a song",
        "Impossible d'ouvrir %s : c'est un dossier, pas un morceau",
        "No se pudo abrir %s: es una carpeta, no una canción"),
    "stridSongNotAFile": (
        "Could not open %s: it is a pipe or a device, not a file",
        "Impossible d'ouvrir %s : c'est un tube ou un périphérique, pas un fichier",
        "No se pudo abrir %s: es una tubería o un dispositivo, no un archivo"),
    "stridSongNoPermission": (
        "Could not open file %s: you are not allowed to read it",
        "Impossible d'ouvrir le fichier %s : vous n'avez pas le droit de le lire",
        "No se pudo abrir el archivo %s: no tiene permiso para leerlo"),
    "stridSongEmpty": (
        "Could not open file %s: the file is empty",
        "Impossible d'ouvrir le fichier %s : le fichier est vide",
        "No se pudo abrir el archivo %s: el archivo está vacío"),
    "stridSongIsText": (
        "Could not open file %s: it is a text file, not a song",
        "Impossible d'ouvrir le fichier %s : c'est un fichier texte, pas un morceau",
        "No se pudo abrir el archivo %s: es un archivo de texto, no una canción"),
    "stridSongIsImage": (
        "Could not open file %s: it is a picture, not a song",
        "Impossible d'ouvrir le fichier %s : c'est une image, pas un morceau",
        "No se pudo abrir el archivo %s: es una imagen, no una canción"),
    "stridSongIsArchive": (
        "Could not open file %s: it is a compressed archive, not a song",
        "Impossible d'ouvrir le fichier %s : c'est une archive compressée, pas un morceau",
        "No se pudo abrir el archivo %s: es un archivo comprimido, no una canción"),
    "stridSongNotMedia": (
        "Could not open file %s: it is not a song in a format this program knows",
        "Impossible d'ouvrir le fichier %s : ce n'est pas un morceau dans un format connu du programme",
        "No se pudo abrir el archivo %s: no es una canción en un formato que el programa conozca"),
    "stridSongNoDecoder": (
        "Could not open file %s: no decoder on this computer plays its format",
        "Impossible d'ouvrir le fichier %s : aucun décodeur de cet ordinateur ne lit son format",
        "No se pudo abrir el archivo %s: ningún decodificador de este equipo reproduce su formato"),
    "stridSongDamaged": (
        "Could not open file %s: the file is damaged",
        "Impossible d'ouvrir le fichier %s : le fichier est endommagé",
        "No se pudo abrir el archivo %s: el archivo está dañado"),
    "stridSongDamagedAt": (
        "Could not open file %s: the file is damaged at byte %s",
        "Impossible d'ouvrir le fichier %s : le fichier est endommagé à l'octet %s",
        "No se pudo abrir el archivo %s: el archivo está dañado en el byte %s"),
    "stridDatabaseDamaged": (
        "The song database %s is damaged (%s).^MIt is open for reading only, so that nothing more is lost.",
        "La base de morceaux %s est endommagée (%s).^MElle est ouverte en lecture seule, pour que rien de plus ne soit perdu.",
        "La base de canciones %s está dañada (%s).^MSe abre solo para lectura, para que no se pierda nada más."),
    "stridBadSkinFileBecause": (
        "Couldn't load the xml skin %s: %s",
        "Impossible de charger le skin xml %s : %s",
        "No se pudo cargar el skin xml %s: %s"),
    "stridPlaylistNotFound": (
        "Could not open the playlist %s: it does not exist",
        "Impossible d'ouvrir la liste de lecture %s : elle n'existe pas",
        "No se pudo abrir la lista de reproducción %s: no existe"),
    "stridPlaylistIsFolder": (
        "Could not open the playlist %s: it is a folder, not a playlist",
        "Impossible d'ouvrir la liste de lecture %s : c'est un dossier, pas une liste",
        "No se pudo abrir la lista de reproducción %s: es una carpeta, no una lista"),
    "stridPlaylistNotAFile": (
        "Could not open the playlist %s: it is a pipe or a device, not a file",
        "Impossible d'ouvrir la liste de lecture %s : c'est un tube ou un périphérique, pas un fichier",
        "No se pudo abrir la lista de reproducción %s: es una tubería o un dispositivo, no un archivo"),
    "stridPlaylistNoPermission": (
        "Could not open the playlist %s: you are not allowed to read it",
        "Impossible d'ouvrir la liste de lecture %s : vous n'avez pas le droit de la lire",
        "No se pudo abrir la lista de reproducción %s: no tiene permiso para leerla"),
    "stridPlaylistEmpty": (
        "Could not open the playlist %s: the file is empty",
        "Impossible d'ouvrir la liste de lecture %s : le fichier est vide",
        "No se pudo abrir la lista de reproducción %s: el archivo está vacío"),
    "stridPlaylistTooLarge": (
        "Could not open the playlist %s: the file is too large to be a playlist",
        "Impossible d'ouvrir la liste de lecture %s : le fichier est trop grand pour être une liste",
        "No se pudo abrir la lista de reproducción %s: el archivo es demasiado grande para ser una lista"),
    "stridPlaylistNotText": (
        "Could not open the playlist %s: it is not a text file",
        "Impossible d'ouvrir la liste de lecture %s : ce n'est pas un fichier texte",
        "No se pudo abrir la lista de reproducción %s: no es un archivo de texto"),
    "stridPlaylistNotM3U": (
        "Could not open the playlist %s: it is not an M3U playlist (its lines are not names of songs)",
        "Impossible d'ouvrir la liste de lecture %s : ce n'est pas une liste M3U (ses lignes ne sont pas des noms de morceaux)",
        "No se pudo abrir la lista de reproducción %s: no es una lista M3U (sus líneas no son nombres de canciones)"),
    "stridLibraryUnavailable": (
        "The music library is not available: %s.^MThe decks, the playlists and the recorder work without it.",
        "La bibliothèque musicale n'est pas disponible : %s.^MLes platines, les listes de lecture et l'enregistreur fonctionnent sans elle.",
        "La biblioteca musical no está disponible: %s.^MLos platos, las listas de reproducción y la grabadora funcionan sin ella."),
    "stridLibraryUnavailableShort": (
        "Library not available: %s",
        "Bibliothèque indisponible : %s",
        "Biblioteca no disponible: %s"),
    "stridDatabaseIsDamaged": (
        "the song database %s is damaged or is not a song database",
        "la base de morceaux %s est endommagée ou n'est pas une base de morceaux",
        "la base de canciones %s está dañada o no es una base de canciones"),
    "stridDatabaseInUse": (
        "another program holds the song database %s locked",
        "un autre programme verrouille la base de morceaux %s",
        "otro programa tiene bloqueada la base de canciones %s"),
    "stridDatabaseNotWritable": (
        "the song database %s or its folder cannot be written",
        "la base de morceaux %s ou son dossier ne peut pas être modifié",
        "no se puede escribir en la base de canciones %s ni en su carpeta"),
    "stridDatabaseDiskFull": (
        "the disk that holds the song database %s is full",
        "le disque qui contient la base de morceaux %s est plein",
        "el disco que contiene la base de canciones %s está lleno"),
    "stridDatabaseNewer": (
        "the song database %s was written by a newer version of Tornel",
        "la base de morceaux %s a été écrite par une version plus récente de Tornel",
        "la base de canciones %s fue escrita por una versión más reciente de Tornel"),
    "stridDatabaseOpenReadOnly": (
        "the song database %s is damaged and open for reading only",
        "la base de morceaux %s est endommagée et ouverte en lecture seule",
        "la base de canciones %s está dañada y abierta solo para lectura"),
    "stridNoFilesAddedBecause": (
        "No files added: %s.",
        "Aucun fichier ajouté : %s.",
        "No se ha añadido ningún archivo: %s."),
    "stridFilesNotAdded": (
        "%d files could not be added (%s):",
        "%d fichiers n'ont pas pu être ajoutés (%s) :",
        "No se pudieron añadir %d archivos (%s):"),
    "stridAndMore": (
        "... and %d more",
        "... et %d autres",
        "... y %d más"),
    "stridWaitingForDatabase": (
        "Waiting for another program to release the song database (%d s)...",
        "En attente qu'un autre programme libère la base de morceaux (%d s)...",
        "Esperando a que otro programa libere la base de canciones (%d s)..."),
    "stridRecordingNotInLibrary": (
        "The recording %s is kept, but it was not added to the library: %s.",
        "L'enregistrement %s est conservé, mais il n'a pas été ajouté à la bibliothèque : %s.",
        "La grabación %s se conserva, pero no se añadió a la biblioteca: %s."),
    "stridRecordingDiskFull": (
        "The recording cannot start: the disk that holds %s is full.",
        "L'enregistrement ne peut pas commencer : le disque qui contient %s est plein.",
        "La grabación no puede empezar: el disco que contiene %s está lleno."),
    "stridSettingsNotSaved": (
        "Your settings could not be saved: %s.",
        "Vos réglages n'ont pas pu être enregistrés : %s.",
        "No se pudieron guardar sus ajustes: %s."),
    "stridSettingsFolderNotWritable": (
        "the folder %s cannot be written",
        "le dossier %s ne peut pas être modifié",
        "no se puede escribir en la carpeta %s"),
    "stridSettingsFileIsFolder": (
        "%s is a folder, not a settings file",
        "%s est un dossier, pas un fichier de réglages",
        "%s es una carpeta, no un archivo de ajustes"),
    "stridSettingsDiskFull": (
        "the disk that holds %s is full",
        "le disque qui contient %s est plein",
        "el disco que contiene %s está lleno"),
    "stridSongLinkLoop": (
        "Could not open file %s: its symbolic links lead round in a circle",
        "Impossible d'ouvrir le fichier %s : ses liens symboliques tournent en rond",
        "No se pudo abrir el archivo %s: sus enlaces simbólicos forman un círculo"),
    "stridSongIsAddress": (
        "Could not open %s: it is a network address, not a file; playlists play files",
        "Impossible d'ouvrir %s : c'est une adresse réseau, pas un fichier ; les listes de lecture lisent des fichiers",
        "No se pudo abrir %s: es una dirección de red, no un archivo; las listas reproducen archivos"),
    "stridDatabaseOpenedReadOnly": (
        "The song database %s cannot be written.^MIt is open for reading only: songs cannot be added or changed.",
        "La base de morceaux %s ne peut pas être modifiée.^MElle est ouverte en lecture seule : aucun morceau ne peut être ajouté ni modifié.",
        "No se puede escribir en la base de canciones %s.^MSe abre solo para lectura: no se pueden añadir ni cambiar canciones."),
    "stridDatabaseDamagedShort": (
        "the database is damaged",
        "la base est endommagée",
        "la base está dañada"),
    "stridDatabaseInUseShort": (
        "another program locks the database",
        "un autre programme verrouille la base",
        "otro programa bloquea la base"),
    "stridDatabaseNotWritableShort": (
        "the database cannot be written",
        "la base ne peut pas être modifiée",
        "no se puede escribir en la base"),
    "stridDatabaseDiskFullShort": (
        "the disk is full",
        "le disque est plein",
        "el disco está lleno"),
    "stridDatabaseNewerShort": (
        "the database is from a newer version",
        "la base vient d'une version plus récente",
        "la base es de una versión más reciente"),
    "stridScanMusicFolders": (
        "Look for songs in these folders and add them to the library?%s",
        "Chercher des morceaux dans ces dossiers et les ajouter à la bibliothèque ?%s",
        "¿Buscar canciones en estas carpetas y añadirlas a la biblioteca?%s"),
    "stridNoMusicFolders": (
        "No music folder and no mounted disk was found.\rUse ADD FOLDER to choose the folder that holds your songs.",
        "Aucun dossier de musique ni disque monté n'a été trouvé.\rUtilisez AJOUT DOSS. pour choisir le dossier de vos morceaux.",
        "No se encontró ninguna carpeta de música ni disco montado.\rUse AÑADIR CARP. para elegir la carpeta de sus canciones."),
    "stridReplacePlayingSong": (
        "Deck %s is playing. Load \"%s\" in its place?",
        "La platine %s joue. Charger « %s » à sa place ?",
        "El plato %s está sonando. ¿Cargar «%s» en su lugar?"),
    "stridOneFileAdded": ("1 file added", "1 fichier ajouté", "1 archivo añadido"),
    "dlgidRecorderQuality": ("&Quality", "&Qualité", "&Calidad"),
    "dlgidRecorderTitle": ("&Title", "&Titre", "&Título"),
    "dlgidRecorderArtist": ("&Artist", "&Artiste", "&Artista"),
    "dlgidRecorderSplitSeconds": ("New file every (s, 0: never)", "Nouveau fichier toutes les (s, 0 : jamais)", "Archivo nuevo cada (s, 0: nunca)"),
    "dlgidRecorderSplitMegabytes": ("New file at (MB, 0: never)", "Nouveau fichier à (Mo, 0 : jamais)", "Archivo nuevo al llegar a (MB, 0: nunca)"),
    "dlgidStream": ("Stream", "Diffusion", "Emisión"),
    "dlgidStreamServer": ("&Server", "&Serveur", "&Servidor"),
    "dlgidStreamPort": ("&Port", "&Port", "&Puerto"),
    "dlgidStreamMount": ("&Mount point", "Point de &montage", "Punto de &montaje"),
    "dlgidStreamUser": ("&User", "&Utilisateur", "&Usuario"),
    "dlgidStreamPassword": ("Pass&word", "&Mot de passe", "&Contraseña"),
    "dlgidStreamFormat": ("&Format", "&Format", "&Formato"),
    "dlgidStreamBitrate": ("&Bit rate (kbit/s)", "&Débit (kbit/s)", "&Tasa de bits (kbit/s)"),
    "dlgidStreamTitle": ("Stream &title", "&Titre du flux", "&Título de la emisión"),
    "dlgidKeyNotation": ("&Keys in the song list:", "&Tonalités dans la liste :", "&Tonalidades en la lista:"),
}

# The keyboard actions of the left and right deck: (identifier suffix, English, French, Spanish).
KEY_ACTIONS = [
    ("BopEnter", "Bop/Enter", "Bop/Entrée", "Bop/Intro"),
    ("AutoBPM", "Auto BPM", "BPM auto", "BPM automático"),
    ("MemoryCue", "Memory Cue", "Cue mémoire", "Cue de memoria"),
    ("RevPlay", "Reverse Play", "Lecture inversée", "Reproducción inversa"),
    ("Single", "Single/Continuous", "Unique/Continu", "Simple/Continuo"),
    ("Time", "Time Display", "Affichage du temps", "Indicador de tiempo"),
    ("KeyLock", "Key Lock", "Verrouillage tonal", "Bloqueo de tono"),
    ("PitchRange", "Pitch Change", "Plage de pitch", "Rango de pitch"),
    ("Pitch", "Pitch Enable", "Pitch actif", "Pitch activo"),
    ("Previous", "Previous Track", "Morceau précédent", "Pista anterior"),
    ("Next", "Next Track", "Morceau suivant", "Pista siguiente"),
    ("Next10", "Next 10 Tracks", "10 morceaux plus loin", "10 pistas más adelante"),
    ("Flash1", "Flash 1", "Flash 1", "Flash 1"),
    ("Flash2", "Flash 2", "Flash 2", "Flash 2"),
    ("Flash3", "Flash 3", "Flash 3", "Flash 3"),
    ("LoopIn", "Loop In", "Début de boucle", "Inicio de bucle"),
    ("LoopOut", "Loop Out", "Fin de boucle", "Fin de bucle"),
    ("Reloop", "Reloop", "Reloop", "Reloop"),
    ("Play", "Play", "Lecture", "Reproducir"),
    ("Cue", "Cue", "Cue", "Cue"),
    ("PitchBendUp", "Pitch Bend +", "Pitch bend +", "Pitch bend +"),
    ("PitchBendDn", "Pitch Bend -", "Pitch bend -", "Pitch bend -"),
    ("Counter", "BPM Tap", "Tap BPM", "Tap BPM"),
    ("BPMDisplay", "BPM/Pitch Display", "Affichage BPM/pitch", "Indicador BPM/pitch"),
    ("IncreasePitch", "Pitch Cursor Up", "Pitch vers le haut", "Pitch hacia arriba"),
    ("DecreasePitch", "Pitch Cursor Down", "Pitch vers le bas", "Pitch hacia abajo"),
]
# The performance pads' actions, registered after every other text.
KEY_ACTIONS_PADS = [
    ("HotCue1", "Hot Cue 1", "Hot cue 1", "Hot cue 1"),
    ("HotCue2", "Hot Cue 2", "Hot cue 2", "Hot cue 2"),
    ("HotCue3", "Hot Cue 3", "Hot cue 3", "Hot cue 3"),
    ("HotCue4", "Hot Cue 4", "Hot cue 4", "Hot cue 4"),
    ("HotCue5", "Hot Cue 5", "Hot cue 5", "Hot cue 5"),
    ("HotCue6", "Hot Cue 6", "Hot cue 6", "Hot cue 6"),
    ("HotCue7", "Hot Cue 7", "Hot cue 7", "Hot cue 7"),
    ("HotCue8", "Hot Cue 8", "Hot cue 8", "Hot cue 8"),
    ("Quantize", "Quantize", "Quantification", "Cuantizar"),
    ("SyncLock", "Sync Lock", "Sync verrouillé", "Sync fijo"),
    ("BeatLoop4", "Loop 4 Beats", "Boucle de 4 temps", "Bucle de 4 tiempos"),
    ("LoopHalve", "Loop Halve", "Boucle divisée par 2", "Bucle a la mitad"),
    ("LoopDouble", "Loop Double", "Boucle doublée", "Bucle al doble"),
    ("BeatJumpBack", "Beat Jump Back 4", "Saut de 4 temps en arrière", "Salto de 4 tiempos atrás"),
    ("BeatJumpForward", "Beat Jump Forward 4", "Saut de 4 temps en avant", "Salto de 4 tiempos adelante"),
    ("LoopRoll", "Loop Roll 1/2 Beat", "Roll d'un demi-temps", "Roll de medio tiempo"),
]
KEY_SIDES = {1: ("Left Player", "Platine gauche", "Plato izquierdo"),
             2: ("Right Player", "Platine droite", "Plato derecho")}

# The order of the identifiers as the program registers them.
ORDER_BEFORE_KEYS = [k for k in STRINGS if not k.startswith("stridMic") and k != "stridFoldersSkipped"]


def all_strings():
    """(identifier, (English, French, Spanish)) in registration order."""
    result = [(k, STRINGS[k]) for k in ORDER_BEFORE_KEYS]
    for side in (1, 2):
        for suffix, en, fr, es in KEY_ACTIONS:
            s = KEY_SIDES[side]
            result.append((f"stridKey{side}{suffix}", (f"{s[0]} {en}", f"{s[1]} : {fr}", f"{s[2]}: {es}")))
    result += [(k, STRINGS[k]) for k in STRINGS if k.startswith("stridMic")]
    result.append(("stridFoldersSkipped", STRINGS["stridFoldersSkipped"]))
    for side in (1, 2):
        for suffix, en, fr, es in KEY_ACTIONS_PADS:
            s = KEY_SIDES[side]
            result.append((f"stridKey{side}{suffix}", (f"{s[0]} {en}", f"{s[1]} : {fr}", f"{s[2]}: {es}")))
    return result


# The library's terms (column titles and length classes), as the skin writes them.
TERMS = [
    ("ID", "ID", "ID"), ("Title", "Titre", "Título"), ("Genre", "Genre", "Género"),
    ("Artist", "Artiste", "Artista"), ("Interpreter", "Interprète", "Intérprete"),
    ("Composer", "Compositeur", "Compositor"), ("File name", "Fichier", "Archivo"), ("Year", "Année", "Año"),
    ("Length", "Durée", "Duración"), ("BPM", "BPM", "BPM"), ("BPM offset", "Décalage BPM", "Desfase BPM"),
    ("Joker", "Joker", "Comodín"), ("Text", "Texte", "Texto"), ("Comment", "Commentaire", "Comentario"),
    ("Album", "Album", "Álbum"), ("Album ID", "ID album", "ID álbum"), ("Album title", "Titre de l'album", "Título del álbum"),
    ("Country", "Pays", "País"), ("Language", "Langue", "Idioma"), ("Author", "Auteur", "Autor"),
    ("Editor", "Éditeur", "Editor"), ("Producer", "Producteur", "Productor"), ("Distributor", "Distributeur", "Distribuidor"),
    ("Label", "Label", "Sello"), ("CDDB reference", "Référence CDDB", "Referencia CDDB"), ("Info", "Info", "Info"),
    ("Song", "Morceau", "Pista"), ("Shorter than 10s", "Moins de 10 s", "Menos de 10 s"),
    ("Shorter than 1 minute", "Moins d'une minute", "Menos de 1 minuto"),
    ("Between 1 and 5 minutes", "Entre 1 et 5 minutes", "Entre 1 y 5 minutos"),
    ("Between 5 and 10 minutes", "Entre 5 et 10 minutes", "Entre 5 y 10 minutos"),
    ("Longer than 10 minutes", "Plus de 10 minutes", "Más de 10 minutos"), ("Not specified", "Non précisé", "Sin especificar"),
    ("Key", "Tonalité", "Tonalidad"),
]
