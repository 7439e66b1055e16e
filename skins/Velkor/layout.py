#!/usr/bin/env python3
"""Writes the two Skin.xml files of Velkor (1024x768 and 800x600) from one layout.

    python3 skins/Velkor/layout.py

The layout is drawn in the pixels of a 1024x768 screen and scaled for 800x600; the images
it names are drawn by art/VelkorArt.cpp at the same scale. Edit this file (positions,
captions, translations in texts.py) and run it again; the build copies the Skin.xml files and
draws the images.
"""

import math
import os
from xml.sax.saxutils import quoteattr

from texts import LANGUAGES, TERMS, all_strings

HERE = os.path.dirname(os.path.abspath(__file__))

# Colours as the skin writes them: $00BBGGRR.
def colour(rgb):
    r, g, b = (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255
    return "$%02X%02X%02X" % (b, g, r)

TEXT = colour(0xECF0F5)
DIM = colour(0x9AA3B2)
WELL = colour(0x0E1014)
PANEL = colour(0x1C1F26)
DECK_ACCENT = {1: colour(0x27C8F0), 2: colour(0xFF9A2E)}
FONT = "DejaVu Sans"
FONT_CONDENSED = "DejaVu Sans Condensed"

EFFECTS = {
    # name: (caption, [(parameter, label, kind)]) kind: "slider", "slider-novalue", or a cycle image
    "Gargle": ("TREMOLO", [("Rate", "Rate", "slider-novalue"), ("Shape", "Shape", "BtnShape")]),
    "Flanger": ("FLANGER", [("WetDry", "Wet/Dry", "slider"), ("Depth", "Depth", "slider"),
                            ("Feedback", "Feedback", "slider"), ("Frequency", "Rate", "slider"),
                            ("Delay", "Delay", "slider"), ("Waveform", "Wave", "BtnWave"),
                            ("Phase", "Phase", "BtnPhase")]),
    "GraphicEq": ("EQ", []),
    "Reverb": ("REVERB", [("InGain", "Input", "slider"), ("ReverbMix", "Mix", "slider"),
                          ("ReverbTime", "Decay", "slider"), ("HFRatio", "Damping", "slider-novalue")]),
    "Echo": ("ECHO", [("WetDry", "Wet/Dry", "slider"), ("Feedback", "Feedback", "slider"),
                      ("LeftDelay", "Delay L", "slider"), ("RightDelay", "Delay R", "slider"),
                      ("PanDelay", "Ping-pong", "BtnPan")]),
    "Distortion": ("DISTORT", [("Gain", "Output", "slider"), ("Edge", "Drive", "slider"),
                               ("EqCenter", "Tone", "slider"), ("EqBandwidth", "Width", "slider"),
                               ("LowPass", "Low-pass", "slider")]),
    "Compressor": ("COMP", [("Gain", "Output", "slider"), ("Attack", "Attack", "slider"),
                            ("Release", "Release", "slider"), ("Threshold", "Threshold", "slider"),
                            ("Ratio", "Ratio", "slider"), ("PreDelay", "Look-ahead", "slider")]),
    "Chorus": ("CHORUS", [("WetDry", "Wet/Dry", "slider"), ("Depth", "Depth", "slider"),
                          ("Feedback", "Feedback", "slider"), ("Frequency", "Rate", "slider"),
                          ("Delay", "Delay", "slider"), ("Waveform", "Wave", "BtnWave"),
                          ("Phase", "Phase", "BtnPhase")]),
}
EQ_BANDS = 16

# Captions and hints the skin writes, with their French and Spanish translations.
CAPTIONS = {
    "DECK 1": ("PLATINE 1", "PLATO 1"), "DECK 2": ("PLATINE 2", "PLATO 2"),
    "TRACK": ("PISTE", "PISTA"), "TIME": ("TEMPS", "TIEMPO"),
    "ELAPSED": ("ÉCOULÉ", "TRANSC."), "REMAIN": ("RESTANT", "RESTANTE"),
    "BEAT": ("BEAT", "BEAT"), "TAP": ("TAP", "TAP"), "BPM": ("BPM", "BPM"), "PITCH": ("PITCH", "PITCH"),
    "BPM/%": ("BPM/%", "BPM/%"), "AUTO": ("AUTO", "AUTO"),
    "PLAY": ("LECTURE", "PLAY"), "PAUSE": ("PAUSE", "PAUSA"), "CUE": ("CUE", "CUE"), "LOOP": ("BOUCLE", "BUCLE"),
    "RELOOP": ("RELOOP", "RELOOP"), "SINGLE": ("UNIQUE", "SIMPLE"), "KEY": ("TONAL.", "TONO"), "FX": ("FX", "FX"),
    "BOP": ("BOP", "BOP"), "M.CUE": ("M.CUE", "M.CUE"), "IN": ("IN", "IN"), "OUT": ("OUT", "OUT"),
    "MODE": ("MODE", "MODO"), "SCRATCH": ("SCRATCH", "SCRATCH"), "JOG": ("JOG", "JOG"),
    "EJECT": ("ÉJECT.", "EXPUL."), "SEARCH": ("RECH.", "BUSCAR"), "NUDGE": ("NUDGE", "AJUSTE"),
    "RANGE": ("PLAGE", "RANGO"), "KEY LOCK": ("TONAL.", "TONO"), "HOLD": ("HOLD", "HOLD"),
    "PADS": ("PADS", "PADS"), "QNT": ("QNT", "CUANT"), "LOCK": ("LOCK", "BLOQ"),
    "MIXER": ("MIXAGE", "MEZCLA"), "HELP": ("AIDE", "AYUDA"), "SETUP": ("CONFIG", "CONFIG"), "ABOUT": ("INFO", "INFO"),
    "GAIN": ("GAIN", "GAIN"), "HI": ("AIGU", "AGUD"), "MID": ("MÉD", "MED"), "LOW": ("BAS", "GRAV"),
    "PFL": ("PFL", "PFL"), "ON AIR": ("DIRECT", "AIRE"), "CUE VOL": ("CASQUE", "AURIC."),
    "SYNC": ("SYNC", "SYNC"), "BEAT THR": ("SEUIL BEAT", "UMBRAL"), "MIC VOL": ("VOL. MIC", "VOL. MIC"),
    "REC": ("REC", "GRAB"), "LIBRARY": ("BIBLIOTHÈQUE", "BIBLIOTECA"), "SEARCH:": ("RECHERCHE :", "BUSCAR:"),
    "ADD FILES": ("AJOUT FICH.", "AÑADIR ARCH."), "ADD FOLDER": ("AJOUT DOSS.", "AÑADIR CARP."),
    "SCAN DISKS": ("ANALYSER", "EXPLORAR"), "CLEAN": ("NETTOYER", "LIMPIAR"),
    "ALL": ("TOUT", "TODO"), "BACK": ("RETOUR", "ATRÁS"), "PREV": ("PRÉC.", "ANT."), "NEXT": ("SUIV.", "SIG."),
    "AND/OR": ("ET/OU", "Y/O"), "AND": ("ET", "Y"), "OR": ("OU", "O"), "TO DECK 1": ("VERS 1", "AL 1"), "TO DECK 2": ("VERS 2", "AL 2"),
    "TARGET 2": ("CIBLE 2", "DESTINO 2"), "BUSY": ("OCCUPÉ", "OCUPADO"),
    "PLAYLIST 1": ("PLAYLIST 1", "LISTA 1"), "PLAYLIST 2": ("PLAYLIST 2", "LISTA 2"),
    "ADD": ("AJOUT", "AÑADIR"), "REMOVE": ("RETIRER", "QUITAR"), "INVERT": ("INVERSER", "INVERTIR"),
    "UP": ("MONTER", "SUBIR"), "DOWN": ("DESC.", "BAJAR"), "LOAD": ("CHARGER", "CARGAR"), "SAVE": ("SAUVER", "GUARDAR"),
    "START": ("LANCER", "INICIAR"), "LIB": ("BIBLIO", "BIBLIO"),
    "QUEUE 1": ("ATTENTE 1", "COLA 1"), "QUEUE 2": ("ATTENTE 2", "COLA 2"),
    "SCANNING FOLDERS": ("ANALYSE DES DOSSIERS", "EXPLORANDO CARPETAS"),
    "ADDING SONGS": ("AJOUT DES MORCEAUX", "AÑADIENDO PISTAS"),
    "CLEANING THE LIBRARY": ("NETTOYAGE DE LA BIBLIOTHÈQUE", "LIMPIANDO LA BIBLIOTECA"),
    "STOP": ("ARRÊTER", "DETENER"), "ON": ("ON", "ON"), "PRESET": ("PRESET", "PRESET"),
    "TREMOLO": ("TRÉMOLO", "TRÉMOLO"), "FLANGER": ("FLANGER", "FLANGER"), "EQ": ("ÉGAL.", "ECUAL."),
    "REVERB": ("RÉVERB", "REVERB"), "ECHO": ("ÉCHO", "ECO"), "DISTORT": ("DISTO", "DISTOR."), "COMP": ("COMP", "COMP"),
    "CHORUS": ("CHORUS", "CHORUS"),
    "Rate": ("Vitesse", "Velocidad"), "Shape": ("Forme", "Forma"), "Wet/Dry": ("Dosage", "Mezcla"),
    "Depth": ("Profondeur", "Profundidad"), "Feedback": ("Réinjection", "Realimentación"), "Delay": ("Retard", "Retardo"),
    "Wave": ("Onde", "Onda"), "Phase": ("Phase", "Fase"), "Input": ("Entrée", "Entrada"), "Mix": ("Mix", "Mezcla"),
    "Decay": ("Déclin", "Caída"), "Damping": ("Amorti", "Amortig."), "Delay L": ("Retard G", "Retardo I"),
    "Delay R": ("Retard D", "Retardo D"), "Ping-pong": ("Ping-pong", "Ping-pong"), "Output": ("Sortie", "Salida"),
    "Drive": ("Saturation", "Saturación"), "Tone": ("Tonalité", "Tono"), "Width": ("Largeur", "Ancho"),
    "Low-pass": ("Passe-bas", "Pasa-bajos"), "Attack": ("Attaque", "Ataque"), "Release": ("Relâchement", "Liberación"),
    "Threshold": ("Seuil", "Umbral"), "Ratio": ("Taux", "Relación"), "Look-ahead": ("Anticipation", "Anticipación"),
    "MIC FX": ("FX MICRO", "FX MICRO"), "DECK 1 FX": ("FX PLATINE 1", "FX PLATO 1"), "DECK 2 FX": ("FX PLATINE 2", "FX PLATO 2"),
    "Title": ("Titre", "Título"), "Artist": ("Artiste", "Artista"), "Genre": ("Genre", "Género"), "Album": ("Album", "Álbum"),
    "SONG INFO": ("INFOS MORCEAU", "DATOS DE LA PISTA"), "STORE": ("ENREGISTRER", "GUARDAR"), "DELETE": ("SUPPRIMER", "ELIMINAR"),
    "FIRST": ("DÉBUT", "PRIMERO"), "LAST": ("FIN", "ÚLTIMO"), "EDIT": ("ÉDITER", "EDITAR"),
    "CLOSE": ("FERMER", "CERRAR"), "QUESTION": ("QUESTION", "PREGUNTA"),
    # Hints
    "Play / pause": ("Lecture / pause", "Reproducir / pausa"),
    "Pads: hot cues, loops, rolls or beat jumps": ("Pads : hot cues, boucles, rolls ou sauts de temps",
                                                   "Pads: hot cues, bucles, rolls o saltos de tiempo"),
    "Quantize: cues, loops and jumps land on the beat": ("Quantification : cues, boucles et sauts tombent sur le temps",
                                                         "Cuantizar: cues, bucles y saltos caen en el tiempo"),
    "Sync lock: follow the other deck's tempo and beat": ("Sync verrouillé : suivre le tempo et le temps de l'autre platine",
                                                          "Sync fijo: seguir el tempo y el pulso del otro plato"),
    "Hot cue: set, jump; right-click clears": ("Hot cue : placer, sauter ; clic droit efface",
                                               "Hot cue: fijar, saltar; clic derecho borra"),
    "Cue: set the cue point where the song is": ("Cue : placer le point de cue ici", "Cue: fijar el punto cue aquí"),
    "Bop: back to the cue point, playing on": ("Bop : retour au point de cue sans arrêter", "Bop: volver al punto cue sin parar"),
    "Key lock: tempo changes keep the pitch": ("Verrouillage tonal : le tempo change sans changer la tonalité",
                                               "Bloqueo de tono: el tempo cambia sin cambiar el tono"),
    "Right-click: pitch range": ("Clic droit : plage de pitch", "Clic derecho: rango de pitch"),
    "Right-click: open the effect's panel": ("Clic droit : ouvrir le panneau de l'effet",
                                             "Clic derecho: abrir el panel del efecto"),
    "Click: switch the beat display on or off": ("Clic : afficher ou masquer les beats",
                                                 "Clic: mostrar u ocultar los beats"),
    "Record what the audience hears": ("Enregistrer ce qu'entend le public", "Grabar lo que oye el público"),
    "Match this deck's tempo to the other deck": ("Caler le tempo de cette platine sur l'autre",
                                                  "Igualar el tempo de este plato al del otro"),
    "Show or hide the library": ("Afficher ou masquer la bibliothèque", "Mostrar u ocultar la biblioteca"),
    "Deck 1 plays: TO DECK 1 adds the song to its playlist": (
        "La platine 1 joue : VERS 1 ajoute le morceau à sa playlist",
        "El plato 1 suena: AL 1 añade la pista a su lista"),
    "Deck 2 plays: TO DECK 2 adds the song to its playlist": (
        "La platine 2 joue : VERS 2 ajoute le morceau à sa playlist",
        "El plato 2 suena: AL 2 añade la pista a su lista"),
}


class Skin:
    def __init__(self, scale, size):
        self.scale = scale
        self.size = size
        self.out = []
        self.indent = 1

    # Geometry in 1024x768 pixels, rounded as the art generator rounds (half away from zero).
    def S(self, units):
        return max(1, int(math.floor(units * self.scale + 0.5)))

    def P(self, units):
        return int(math.floor(units * self.scale + 0.5))

    def pt(self, points):
        return max(6, int(math.floor(points * self.scale + 0.5)))

    def line(self, text):
        self.out.append("  " * self.indent + text)

    def elem(self, tag, attrs, children=None):
        parts = []
        for key, value in attrs:
            if value is None:
                continue
            parts.append("%s=%s" % (key, quoteattr(str(value))))
        text = "<%s %s" % (tag, " ".join(parts))
        if children is None:
            self.line(text + "/>")
        else:
            self.line(text + ">")
            self.indent += 1
            children()
            self.indent -= 1
            self.line("</%s>" % tag)

    def geo(self, x, y, w=None, h=None):
        result = [("Left", self.P(x)), ("Top", self.P(y))]
        if w is not None:
            result.append(("Width", self.S(w)))
        if h is not None:
            result.append(("Height", self.S(h)))
        return result

    # ---- Controls -------------------------------------------------------------------------------
    # Condensed letters: on the smaller screen everywhere, so captions keep their words.
    def stretch(self, font):
        return 80 if self.scale < 1 or font == FONT_CONDENSED else None

    def label(self, x, y, w, h, caption, size=7, color=TEXT, bold=True, align="AlignLeft,AlignVCenter",
              back=None, id=None, name=None, font=FONT, wrap=None):
        attrs = [("ID", id), ("Name", name)] + self.geo(x, y, w, h) + [
            ("Caption", caption), ("Font.Name", FONT), ("Font.Stretch", self.stretch(font)),
            ("Font.Size", self.pt(size)), ("Font.Color", color),
            ("Font.Style", "fsBold" if bold else None), ("Alignment", align), ("Color", back), ("WordWrap", wrap)]
        self.elem("Label", attrs)

    def well(self, x, y, w, h, color=WELL):
        self.elem("Label", self.geo(x, y, w, h) + [("Color", color)])

    def button(self, x, y, plate, accent, id, caption="", hint=None, size=7, name=None, states=2, font=FONT,
               bold=True):
        w, h = PLATES[plate]
        attrs = [("ID", id), ("Name", name)] + self.geo(x, y, w, h) + [
            ("ImageName", "%s_%s" % (plate, accent) if accent else plate), ("Transparent", 1),
            ("NumHorzGlyphs", states), ("NumVertGlyphs", 4), ("StateLast", states - 1),
            ("Caption", caption or None), ("ShowCaption", 1 if caption else None),
            ("Font.Name", FONT), ("Font.Stretch", self.stretch(font)), ("Font.Size", self.pt(size)),
            ("Font.Color", TEXT), ("Font.Style", "fsBold" if bold else None), ("Hint", hint), ("ShowHint", 1 if hint else None)]
        self.elem("Button", attrs)

    def symbol(self, x, y, image, id, hint=None):
        self.elem("Button", [("ID", id)] + self.geo(x, y, 16, 16) + [
            ("ImageName", image), ("Transparent", 1), ("NumHorzGlyphs", 1), ("NumVertGlyphs", 4), ("Hint", hint),
            ("ShowHint", 1 if hint else None)])

    def lamp(self, x, y, accent, id):
        self.elem("Glyph", [("ID", id)] + self.geo(x, y, 12, 12) + [
            ("ImageName", "Lamp_" + accent), ("Transparent", 1), ("NumVertGlyphs", 2), ("StateLast", 1)])

    def lamp_label(self, x, y, accent, id, caption, w=60):
        self.lamp(x, y, accent, id)
        self.label(x + 15, y - 1, w, 14, caption, size=6.5, color=DIM)

    def digits(self, x, y, image, id, mask, digit_width, height, visible=None):
        self.elem("DigitView", [("ID", id)] + self.geo(x, y, digit_width * len(mask), height) + [
            ("ImageName", image), ("Transparent", 1), ("NumHorzGlyphs", 13), ("Mask", mask), ("Visible", visible)])

    def knob(self, x, y, body, dot, id, lo=None, hi=None):
        # The body is a glyph behind; the slider's thumb is the pointer dot on a circle.
        self.elem("Glyph", self.geo(x, y, 38, 38) + [("ImageName", body), ("Transparent", 1)])
        self.elem("Slider", [("ID", id)] + self.geo(x, y, 38, 38) + [
            ("ImageName", dot), ("NumVertGlyphs", 3), ("Style", "ssCircle"), ("CircleRadius", self.S(9.5)),
            ("CircleSlideAngle", 270), ("CircleClockwise", 1), ("Transparent", 1)])

    def wheel(self, x, y, size, image, id, mark="JogMark", radius=None):
        self.elem("Wheel", [("ID", id)] + self.geo(x, y, size, size) + [
            ("ImageName", image), ("IndicatorName", mark), ("IndicatorRadius", self.S(radius or size * 0.39))])

    def fader(self, x, y, w, h, slot, cap, id, show_range=False, hint=None):
        self.elem("Glyph", self.geo(x, y, w, h) + [("ImageName", slot), ("Transparent", 1)])
        self.elem("Slider", [("ID", id)] + self.geo(x, y, w, h) + [
            ("ImageName", cap), ("NumVertGlyphs", 3), ("Transparent", 1),
            ("ShowRange", 1 if show_range else None), ("FontColor", TEXT if show_range else None),
            ("FontBackgroundColor", colour(0x2B303A) if show_range else None), ("Hint", hint),
            ("ShowHint", 1 if hint else None)])

    def view(self, name, x, y, w, h, children, visible=1, caption=None, hook=True, id=None):
        # Windows take their edges from the scaled screen, so that they tile it without a gap.
        attrs = [("Name", name), ("ID", id), ("Caption", caption or name), ("Left", self.P(x)), ("Top", self.P(y)),
                 ("Width", self.P(x + w) - self.P(x)), ("Height", self.P(y + h) - self.P(y))] + [
            ("BackgroundName", "Bg"), ("BackgroundTiled", 1), ("AutoSize", 0), ("TitleBar", 0),
            ("Color", PANEL), ("Visible", visible), ("HookLeft", 0), ("HookTop", 0),
            ("HookRight", self.S(w)), ("HookBottom", self.S(20) if hook else 0)]
        self.elem("View", attrs, children)


PLATES = {"BtnS": (40, 20), "BtnP": (44, 20), "BtnM": (56, 22), "BtnL": (66, 32), "BtnW": (84, 22), "BtnT": (28, 20),
          "BtnX": (20, 20), "BtnMode": (40, 20), "BtnPads": (40, 20), "BtnRange": (40, 20), "BtnWave": (40, 20),
          "BtnShape": (40, 20), "BtnPhase": (40, 20), "BtnPan": (40, 20)}

DECK_W, DECK_H = 372, 420
MIXER_W = 280
LIB_Y, LIB_H = 420, 184
# The deck's song line (title and artist), below its header.
SONG_Y, SONG_H = 40, 18
PL_Y, PL_H = 604, 164


def deck_view(k, n):
    p = "Player%d" % n
    accent = "Cyan" if n == 1 else "Amber"
    x0 = 0 if n == 1 else DECK_W + MIXER_W

    def children():
        # Header: deck name, track, time.
        k.label(8, 3, 80, 18, "DECK %d" % n, size=10, color=DECK_ACCENT[n])
        k.label(8, 23, 44, 14, "TRACK", size=6.5, color=DIM)
        k.digits(52, 22, "DigitsS", p + ".ViewTrack", "#0", 10, 16)
        k.well(92, 4, 118, 30)
        k.digits(96, 6, "DigitsL%d" % n, p + ".ViewMinutes", "#0", 15, 26)
        k.label(126, 6, 10, 26, ":", size=13, color=DECK_ACCENT[n], align="AlignCenter", back=WELL)
        k.digits(136, 6, "DigitsL%d" % n, p + ".ViewSeconds", "00", 15, 26)
        k.label(166, 6, 8, 26, ".", size=13, color=DECK_ACCENT[n], align="AlignCenter", back=WELL)
        k.digits(174, 6, "DigitsL%d" % n, p + ".ViewFrames", "00", 15, 26)
        k.button(216, 9, "BtnS", "Cyan", p + ".TimeSelect", "TIME")
        k.lamp_label(262, 6, "Cyan", p + ".ViewElapsedIndicator", "ELAPSED", 90)
        k.lamp_label(262, 22, "Cyan", p + ".ViewRemainIndicator", "REMAIN", 90)
        # The song on the deck: its title, and its artist at the right.
        k.well(6, SONG_Y, 360, SONG_H)
        k.label(10, SONG_Y, 176, SONG_H, "", size=7.5, id=p + ".ViewTitle")
        # Key display: the key the deck sounds in, between the title and the artist.
        k.label(188, SONG_Y, 58, SONG_H, "", size=7.5, color=DECK_ACCENT[n], align="AlignCenter", id=p + ".ViewKey")
        k.label(248, SONG_Y, 114, SONG_H, "", size=7, color=DIM, bold=False, align="AlignRight,AlignVCenter",
                id=p + ".ViewArtist")
        # Tempo: beat lamp, tap, BPM or pitch, auto.
        k.lamp_label(8, 64, "Red", p + ".ViewBeat", "BEAT", 38)
        k.button(62, 60, "BtnS", "Cyan", p + ".BPMTap", "TAP")
        k.well(104, 60, 66, 20)
        k.digits(108, 62, "DigitsS", p + ".ViewBPM", "##0.0", 10, 16)
        k.digits(108, 62, "DigitsS", p + ".ViewPitch", "-#0.0", 10, 16)
        k.lamp_label(176, 64, "Cyan", p + ".ViewBPMIndicator", "BPM", 34)
        k.lamp_label(226, 64, "Cyan", p + ".ViewPitchIndicator", "PITCH", 42)
        k.button(286, 60, "BtnS", "Cyan", p + ".BPMDisplay", "BPM/%")
        k.button(328, 60, "BtnS", "Cyan", p + ".AutoBPM", "AUTO")
        # Song position: the bar, the seek marker over it, the beats around the play position.
        k.well(6, 84, 360, 36)
        k.elem("PercentBar", [("ID", p + ".ViewProgressBar")] + k.geo(10, 88, 352, 10) + [
            ("ImageName", "Progress%d" % n)])
        k.elem("Seek", [("ID", p + ".ProgressBar")] + k.geo(10, 84, 352, 18) + [
            ("ImageName", "SeekMark"), ("NumVertGlyphs", 3), ("Transparent", 1)])
        k.elem("PaintBox", [("ID", p + ".Painter")] + k.geo(10, 104, 352, 14))
        # Status lamps.
        lamps = [("Green", "ViewPlayIndicator", "PLAY"), ("Amber", "ViewPauseIndicator", "PAUSE"),
                 ("Amber", "ViewCueIndicator", "CUE"), ("Violet", "ViewLoopIndicator", "LOOP"),
                 ("Violet", "ViewReloopIndicator", "RELOOP"), ("Cyan", "ViewSingleIndicator", "SINGLE"),
                 ("Cyan", "ViewKeyIndicator", "KEY"), ("Red", "ViewEffectIndicator", "FX"),
                 ("Cyan", "ViewAutoBPMIndicator", "AUTO")]
        for i, (colour_name, name, caption) in enumerate(lamps):
            x = 8 + i * 40
            k.lamp(x + 14, 124, colour_name, p + "." + name)
            k.label(x, 138, 40, 12, caption, size=6, color=DIM, align="AlignCenter")
        # Transport and cues.
        k.button(6, 156, "BtnL", "Amber", p + ".Cue", "CUE", hint="Cue: set the cue point where the song is", size=9)
        k.button(78, 156, "BtnL", "Green", p + ".Play", "PLAY", hint="Play / pause", size=9)
        k.button(6, 194, "BtnS", None, p + ".Bop", "BOP", states=1, hint="Bop: back to the cue point, playing on")
        k.button(50, 194, "BtnS", "Amber", p + ".MemoryCue", "M.CUE")
        k.button(94, 194, "BtnS", None, p + ".SingleCont", "SINGLE", states=1, size=6.5)
        k.button(6, 218, "BtnS", "Violet", p + ".LoopIn", "IN")
        k.button(50, 218, "BtnS", "Violet", p + ".LoopOut", "OUT")
        k.button(94, 218, "BtnS", None, p + ".ReLoop", "RELOOP", states=1, size=6.5)
        # Numbered buttons and their mode.
        k.button(6, 242, "BtnMode", None, p + ".ViewModeIndicator", "MODE", states=3)
        for i in range(3):
            k.button(50 + 32 * i, 242, "BtnT", "Cyan", "%s.Flash%d" % (p, i + 1), str(i + 1),
                     hint="Right-click: open the effect's panel")
        for i, (name, caption) in enumerate([("ViewFX123Indicator", "FX"), ("ViewCUE123Indicator", "CUE"),
                                             ("ViewLOOP123Indicator", "LOOP")]):
            k.lamp(58 + 32 * i, 265, ["Cyan", "Amber", "Violet"][i], p + "." + name)
            k.label(46 + 32 * i, 278, 36, 11, caption, size=5.5, color=DIM, align="AlignCenter")
        k.button(6, 294, "BtnM", "Cyan", p + ".Scratch", "SCRATCH", size=6.5)
        k.button(66, 294, "BtnS", "Cyan", p + ".JogOnOff", "JOG")
        k.button(110, 294, "BtnS", None, p + ".Eject", "EJECT", states=1, size=6.5)
        k.button(6, 318, "BtnT", None, p + ".Previous", "\u25C0", states=1)
        k.button(38, 318, "BtnT", None, p + ".Next", "\u25B6", states=1)
        k.button(70, 318, "BtnT", None, p + ".Next10", "+10", states=1, size=6.5)
        k.button(110, 318, "BtnT", "Amber", p + ".ReversePlay", "REV", size=6, hint="Reverse: the song plays backwards")
        # Jog platter (jog or search, by the JOG button), search and nudge wheels.
        k.wheel(154, 154, 150, "Jog%d" % n, p + ".CommonWheel", radius=58)
        k.wheel(6, 342, 38, "KnobW", p + ".SearchWheel", mark="WheelDotW", radius=10)
        k.label(46, 354, 48, 14, "SEARCH", size=6.5, color=DIM)
        k.well(96, 348, 32, 20)
        k.digits(98, 350, "DigitsS", p + ".ViewSearch", "-#0", 9, 16)
        k.wheel(186, 310, 38, "KnobW", p + ".JogWheel", mark="WheelDotW", radius=10)
        k.label(228, 312, 60, 14, "NUDGE", size=6.5, color=DIM)
        # Performance pads: eight, showing the bank PADS chooses (hot cues amber, beat loops violet,
        # loop rolls green, beat jumps cyan); quantize, sync lock, and halve and double a loop.
        k.button(6, 268, "BtnPads", None, p + ".PadMode", "PADS", states=4, size=6.5,
                 hint="Pads: hot cues, loops, rolls or beat jumps")
        k.button(154, 308, "BtnT", "Cyan", p + ".Quantize", "QNT", size=5.5,
                 hint="Quantize: cues, loops and jumps land on the beat")
        k.button(154, 330, "BtnT", "Cyan", "Players.SyncLock%d" % n, "LOCK", size=5.5,
                 hint="Sync lock: follow the other deck's tempo and beat")
        k.button(228, 330, "BtnT", None, p + ".LoopHalve", "\u00BDX", states=1, size=6)
        k.button(258, 330, "BtnT", None, p + ".LoopDouble", "2X", states=1, size=6)
        sizes = ["1_8", "1_4", "1_2", "1", "2", "4", "8", "16"]
        jumps = ["Back1", "Back4", "Back16", "Back32", "Forward1", "Forward4", "Forward16", "Forward32"]
        for i in range(8):
            x, y = 132 + 34 * (i % 4), 350 + 22 * (i // 4)
            size = sizes[i].replace("_", "/")
            k.button(x, y, "BtnT", "Amber", "%s.HotCue%d" % (p, i + 1), str(i + 1),
                     hint="Hot cue: set, jump; right-click clears")
            k.button(x, y, "BtnT", "Violet", "%s.BeatLoop%s" % (p, sizes[i]), size, size=6)
            k.button(x, y, "BtnT", "Green", "%s.LoopRoll%s" % (p, sizes[i]), size, size=6)
            jump = jumps[i].replace("Back", "\u2212").replace("Forward", "+")
            k.button(x, y, "BtnT", "Cyan", "%s.BeatJump%s" % (p, jumps[i]), jump, states=2, size=6)
        # Pitch: fader with its range shown on the cap, range, on/off, key lock, bend.
        k.fader(308, 154, 40, 150, "SlotPitch", "FaderCap%d" % n, p + ".Pitch", show_range=True,
                hint="Right-click: pitch range")
        k.button(350, 190, "BtnX", None, p + ".PitchBendUp", "+", states=1, size=9)
        k.button(350, 220, "BtnX", None, p + ".PitchBendDown", "\u2212", states=1, size=9)
        k.button(310, 310, "BtnRange", None, p + ".PitchRange", "RANGE", states=3, size=6.5)
        k.button(310, 332, "BtnS", "Cyan", p + ".PitchEnabled", "PITCH", size=6.5)
        k.button(310, 354, "BtnS", "Cyan", p + ".UseTempo", "KEY", hint="Key lock: tempo changes keep the pitch")
        k.lamp(354, 358, "Cyan", p + ".ViewLockIndicator")
        k.button(266, 354, "BtnS", "Cyan", p + ".Hold", "HOLD")
        # Key change: a semitone down, up (up to six either way, the tempo kept), back to the song's key;
        # under HOLD and KEY, beside the pads.
        k.button(270, 374, "BtnT", None, p + ".KeyDown", "\u266d", states=1, size=9, hint="Key change: a semitone down")
        k.button(302, 374, "BtnT", None, p + ".KeyUp", "\u266f", states=1, size=9, hint="Key change: a semitone up")
        k.button(334, 374, "BtnT", None, p + ".KeyReset", "\u266e", states=1, size=9, hint="Key change: back to the song's key")
        # Effect panels of this deck.
        for i, effect in enumerate(EFFECTS):
            k.button(4 + i * 46, 394, "BtnP", "Red", "%s%dView.Visible" % (effect, n), EFFECTS[effect][0], size=6,
                     font=FONT_CONDENSED, bold=k.scale >= 1)

    # The window stands for its deck: a song dropped on it loads there.
    k.view("Deck%dView" % n, x0, 0, DECK_W, DECK_H, children, caption="Deck %d" % n, id=p)


def mixer_view(k):
    def strip(n, x):
        p = "Player%d" % n
        k.wheel(x, 26, 38, "Knob%d" % n, p + ".VolumeNorm", mark="WheelDot%d" % n, radius=10)
        k.label(x - 4, 64, 46, 11, "GAIN", size=5.5, color=DIM, align="AlignCenter")
        for i, (name, caption) in enumerate([("Treble", "HI"), ("Medium", "MID"), ("Bass", "LOW")]):
            k.knob(x, 78 + 52 * i, "Knob%d" % n, "KnobDot%d" % n, p + "." + name)
            k.label(x - 4, 116 + 52 * i, 46, 11, caption, size=5.5, color=DIM, align="AlignCenter")
        k.fader(x + 54, 26, 36, 110, "SlotVolume", "FaderCap%d" % n, p + ".MainVolume")
        k.knob(x + 53, 150, "KnobW", "KnobDotW", p + ".MonitorVolume")
        k.label(x + 44, 188, 60, 11, "CUE VOL", size=5.5, color=DIM, align="AlignCenter")
        k.button(x, 236, "BtnS", None, p + ".MuteMain", "ON AIR", states=1, size=5.5, font=FONT_CONDENSED)
        k.lamp(x + 14, 260, "Green", p + ".ViewMuteMain")
        k.button(x + 56, 236, "BtnS", None, p + ".MuteMonitor", "PFL", states=1)
        k.lamp(x + 70, 260, "Amber", p + ".ViewMuteMonitor")

    def children():
        k.label(8, 4, 60, 16, "MIXER", size=8, color=DIM)
        k.button(70, 3, "BtnS", None, "Players.Help", "HELP", states=1, size=6.5)
        k.button(112, 3, "BtnS", None, "Players.Config", "SETUP", states=1, size=6.5)
        k.button(154, 3, "BtnS", None, "Players.About", "ABOUT", states=1, size=6.5)
        # The library's window, back after it was closed (its playlists stay either way).
        k.button(196, 3, "BtnS", "Cyan", "LibraryView.Visible", "LIB", size=6.5, hint="Show or hide the library")
        k.symbol(238, 5, "BtnMin", "Minimize")
        k.symbol(258, 5, "BtnClose", "Close")
        strip(1, 8)
        strip(2, 172)
        # Centre column: beat threshold, microphone, recorder.
        k.knob(121, 26, "KnobW", "KnobDotW", "Players.BeatThreshold")
        k.label(110, 64, 60, 11, "BEAT THR", size=5.5, color=DIM, align="AlignCenter")
        k.button(116, 80, "BtnT", None, "Mic.Play", "MIC", states=1, size=6)
        k.elem("Glyph", [("ID", "Mic.ViewPlay")] + k.geo(148, 84, 12, 12) + [
            ("ImageName", "Lamp_Red"), ("Transparent", 1), ("NumVertGlyphs", 2), ("StateLast", 1)])
        k.knob(121, 104, "KnobW", "KnobDotW", "Mic.Volume")
        k.label(110, 142, 60, 11, "MIC VOL", size=5.5, color=DIM, align="AlignCenter")
        for i in range(3):
            k.button(126, 158 + 22 * i, "BtnT", "Red", "Mic.Flash%d" % (i + 1), "FX%d" % (i + 1), size=6,
                     hint="Right-click: open the effect's panel")
        k.button(120, 236, "BtnS", "Red", "Recorder.Record", "REC", hint="Record what the audience hears")
        # The take's time and size while it runs.
        k.label(96, 257, 88, 12, "", size=6, color=TEXT, align="AlignCenter", id="Recorder.Elapsed")
        # The live stream: its button lights while it is on (connecting or on the air).
        k.button(120, 271, "BtnS", "Cyan", "Stream.Stream", "LIVE", size=6.5,
                 hint="Stream what the audience hears to the server chosen in SETUP")
        # Beat display of both decks: deck 1 above, both in the middle, deck 2 below.
        k.elem("EKG", [("ID", "Players.EKGDisplay")] + k.geo(36, 294, 208, 92) + [
            ("ImageName", "EkgFrame"), ("DisplayWidth", k.S(180)), ("DisplayHeight", k.S(26)),
            ("LeftLeft", k.S(3)), ("LeftTop", k.S(3)), ("CenterLeft", k.S(3)), ("CenterTop", k.S(3) + k.S(26) + k.S(4)),
            ("RightLeft", k.S(3)), ("RightTop", k.S(3) + 2 * (k.S(26) + k.S(4))),
            ("LeftColor", DECK_ACCENT[1]), ("RightColor", DECK_ACCENT[2]), ("Alpha", 32768),
            ("LeftVULeft", k.S(187)), ("LeftVUTop", k.S(4)), ("RightVULeft", k.S(187)), ("RightVUTop", k.S(4)),
            ("VUHorizontalGAP", k.S(4)), ("Hint", "Click: switch the beat display on or off"), ("ShowHint", 1)])
        # Crossfader with the sync buttons of each deck beside it.
        k.button(6, 394, "BtnS", None, "Players.SyncPlayer1", "SYNC", states=1,
                 hint="Match this deck's tempo to the other deck")
        k.fader(55, 388, 170, 30, "SlotXfader", "XfaderCap", "Players.CrossfaderPosition")
        k.button(234, 394, "BtnS", None, "Players.SyncPlayer2", "SYNC", states=1,
                 hint="Match this deck's tempo to the other deck")

    k.view("MixerView", DECK_W, 0, MIXER_W, DECK_H, children, caption="Tornel")


def library_view(k):
    def children():
        k.label(8, 4, 110, 18, "LIBRARY", size=9, color=DIM)
        k.label(120, 4, 212, 18, "", size=7.5, color=DECK_ACCENT[1], id="Media.QueryText")
        # Which operator AND/OR joins the values of a condition with: one of the two lamps is lit.
        for x, image, caption in [(338, "LampLitFirst_Cyan", "AND"), (384, "Lamp_Cyan", "OR")]:
            k.elem("Glyph", [("ID", "Media.QueryOption[optOperator]")] + k.geo(x, 7, 12, 12) + [
                ("ImageName", image), ("Transparent", 1), ("NumVertGlyphs", 2), ("StateLast", 1)])
            k.label(x + 15, 6, 30, 14, caption, size=6.5, color=DIM)
        k.label(430, 4, 70, 18, "SEARCH:", size=6.5, color=DIM, align="AlignRight,AlignVCenter")
        k.elem("TimedEdit", [("ID", "Media.Search")] + k.geo(504, 3, 170, 20) + [
            ("Color", WELL), ("Font.Name", FONT), ("Font.Size", k.pt(8)), ("Font.Color", TEXT)])
        k.lamp_label(684, 7, "Amber", "Media.Busy", "BUSY", 70)
        # Lit while a deck plays: its TO DECK button then puts the song in the deck's playlist,
        # waiting, and leaves the deck's song alone.
        for n, x in [(1, 772), (2, 874)]:
            k.elem("Glyph", [("ID", "Player%d.ViewPlayIndicator" % n)] + k.geo(x, 7, 12, 12) + [
                ("ImageName", "Lamp_" + ("Cyan" if n == 1 else "Amber")), ("Transparent", 1), ("NumVertGlyphs", 2),
                ("StateLast", 1), ("Hint", "Deck %d plays: TO DECK %d adds the song to its playlist" % (n, n)),
                ("ShowHint", 1)])
            k.label(x + 15, 6, 84, 14, "QUEUE %d" % n, size=6.5, color=DIM)
        k.symbol(984, 5, "BtnMin", "Minimize")
        k.symbol(1004, 5, "BtnClose", "Close")
        x = 8
        for id, caption in [("Media.QueryOption[optRoot]", "ALL"), ("Media.QueryOption[optBack]", "BACK"),
                            ("Media.Prev", "PREV"), ("Media.Next", "NEXT"),
                            ("Media.QueryOption[optOperator]", "AND/OR")]:
            k.button(x, 28, "BtnM", "Cyan" if "Operator" in id else None, id, caption,
                     states=2 if "Operator" in id else 1, size=6.5)
            x += 58
        x += 6
        for id, caption, accent in [("Media.ToPlayList1", "TO DECK 1", None), ("Media.ToPlayList2", "TO DECK 2", None),
                                    ("Media.SwitchPlayList", "TARGET 2", "Cyan")]:
            k.button(x, 28, "BtnW", accent, id, caption, states=2 if accent else 1, size=6.5)
            x += 86
        x += 6
        for id, caption in [("Media.AddFiles", "ADD FILES"), ("Media.AddFolder", "ADD FOLDER"),
                            ("Media.ScanHDD", "SCAN DISKS"), ("Media.CleanDB", "CLEAN"),
                            ("MediaEditView.Visible", "EDIT")]:
            k.button(x, 28, "BtnW", None, id, caption, states=1, size=6.5)
            x += 86
        k.elem("QueryNavigator", [("ID", "Media.MediaDatabase")] + k.geo(6, 54, 220, LIB_H - 58) + [
            ("Color", WELL), ("Font.Name", FONT), ("Font.Size", k.pt(8)), ("Font.Color", TEXT)])
        k.elem("QueryGrid", [("ID", "Media.MediaDatabase")] + k.geo(230, 54, 788, LIB_H - 58) + [
            ("Color", WELL), ("HeaderColor", colour(0x262A33)), ("Font.Name", FONT), ("Font.Size", k.pt(8)), ("Font.Color", TEXT)])

    k.view("LibraryView", 0, LIB_Y, 1024, LIB_H, children, caption="Library")


def playlist_view(k, n):
    p = "PlayList%d" % n

    def children():
        k.label(8, 4, 80, 18, "PLAYLIST %d" % n, size=8, color=DECK_ACCENT[n])
        x = 88
        for name, caption in [("Add", "ADD"), ("Remove", "REMOVE"), ("SelectAll", "ALL"), ("InvertSelection", "INVERT"),
                              ("MoveUp", "UP"), ("MoveDown", "DOWN"), ("Load", "LOAD"), ("Save", "SAVE"),
                              ("Activate", "START")]:
            k.button(x, 3, "BtnP", None, p + "." + name, caption, states=1, size=6, font=FONT_CONDENSED,
                     bold=k.scale >= 1)
            x += 46
        k.elem("ListView", [("ID", p + ".Items")] + k.geo(6, 28, 500, 130) + [
            ("Color", WELL), ("Font.Name", FONT), ("Font.Size", k.pt(8)), ("Font.Color", TEXT)])

    k.view("PlayList%dView" % n, 0 if n == 1 else 512, PL_Y, 512, PL_H, children, caption="Playlist %d" % n)


def progress_view(k, name, title, text_id, progress_id):
    def children():
        k.label(8, 4, 300, 18, title, size=8, color=DIM)
        k.well(6, 26, 348, 22)
        k.label(10, 27, 340, 20, "", size=7, bold=False, id=text_id)
        if progress_id:
            k.well(8, 54, 344, 16)
            k.elem("PercentBar", [("ID", progress_id)] + k.geo(10, 56, 340, 12) + [("ImageName", "JobBar")])
        else:
            k.lamp(10, 56, "Green", "Media.ScanDialog.ScanAnim")
        k.button(296, 74, "BtnM", "Red", "Close", "STOP", size=6.5)

    k.view(name, 332, 300, 360, 100, children, visible=0, caption=title)


def editor_view(k):
    def children():
        k.label(8, 4, 200, 18, "SONG INFO", size=8, color=DIM)
        k.symbol(322, 5, "BtnClose", "Close")
        for i, (field, caption) in enumerate([("fldTitle", "Title"), ("fldArtist", "Artist"), ("fldGenre", "Genre"),
                                              ("fldAlbum", "Album")]):
            k.label(8, 28 + 26 * i, 70, 20, caption, size=7, color=DIM)
            k.elem("Edit", [("ID", "Media.Editor.Values[%s]" % field)] + k.geo(80, 28 + 26 * i, 260, 20) + [
                ("Color", WELL), ("Font.Name", FONT), ("Font.Size", k.pt(8)), ("Font.Color", TEXT)])
        x = 8
        for name, caption, accent in [("First", "FIRST", None), ("Prev", "PREV", None), ("Next", "NEXT", None),
                                      ("Last", "LAST", None), ("Update", "STORE", None), ("Delete", "DELETE", "Red")]:
            k.button(x, 136, "BtnM", accent, "Media.Editor." + name, caption, states=2 if accent else 1, size=6)
            x += 56

    k.view("MediaEditView", 332, 420, 348, 166, children, visible=0, caption="Song info")


def effect_view(k, effect, owner):
    caption, params = EFFECTS[effect]
    prefix = "Mic" if owner == "Mic" else "Player%s" % owner
    name = "%s%sView" % (effect, owner)
    title = {"1": "DECK 1 FX", "2": "DECK 2 FX", "Mic": "MIC FX"}[owner]
    accent = {"1": DECK_ACCENT[1], "2": DECK_ACCENT[2], "Mic": colour(0xFF4545)}[owner]
    base = "%s.%s." % (prefix, effect)
    if effect == "GraphicEq":
        width, height = 360, 176
    else:
        width, height = 232, 56 + 26 * len(params)

    def children():
        k.label(8, 4, 110, 16, title, size=6.5, color=accent)
        k.label(8, 20, 140, 18, caption, size=9, color=TEXT)
        k.symbol(width - 20, 4, "BtnClose", "Close")
        k.button(width - 92, 22, "BtnS", "Red", base + "Enabled", "ON")
        k.button(width - 48, 22, "BtnS", None, base + "Preset", "PRESET", states=1, size=5.5, font=FONT_CONDENSED)
        if effect == "GraphicEq":
            for band in range(EQ_BANDS):
                x = 12 + band * 21
                k.fader(x, 48, 20, 100, "SlotEq", "EqCap", "%sGain%d" % (base, band + 1))
                k.label(x - 2, 150, 24, 12, str(band + 1), size=5.5, color=DIM, align="AlignCenter", bold=False)
            return
        for i, (param, label, kind) in enumerate(params):
            y = 50 + 26 * i
            k.label(8, y + 2, 72, 18, label, size=6.5, color=DIM, bold=False, font=FONT_CONDENSED)
            if kind.startswith("slider"):
                k.elem("Glyph", k.geo(80, y, 144, 22) + [("ImageName", "SlotFx"), ("Transparent", 1)])
                k.elem("Slider", [("ID", base + param)] + k.geo(80, y, 144, 22) + [
                    ("ImageName", "FxCap"), ("NumVertGlyphs", 3), ("Transparent", 1)])
            elif kind == "BtnPan":
                k.button(80, y + 1, "BtnS", "Cyan", base + param, "ON", states=2)
            else:
                states = {"BtnShape": 2, "BtnWave": 2, "BtnPhase": 5}[kind]
                k.button(80, y + 1, kind, None, base + param, "", states=states)

    k.view(name, 0, 0, width, height, children, visible=0, caption=caption)


def message_view(k):
    def children():
        k.label(0, 6, 360, 18, "", size=8, color=DIM, align="AlignCenter", name="Title")
        k.label(5, 30, 350, 60, "", size=8, bold=False, name="Message")
        k.button(150, 100, "BtnW", None, "", "", states=1, size=7, name="Option")

    k.elem("Message", [("Name", "MessageView"), ("Caption", "Tornel")] + k.geo(332, 300, 360, 132) + [
        ("BackgroundName", "Bg"), ("BackgroundTiled", 1), ("AutoSize", 0), ("TitleBar", 0), ("Color", PANEL),
        ("ScreenCentered", 1), ("HookLeft", 0), ("HookTop", 0), ("HookRight", k.S(360)), ("HookBottom", k.S(24))],
        children)


def images(k):
    used = set()
    for text in k.out:
        for key in ("ImageName=", "IndicatorName=", "BackgroundName="):
            at = text.find(key)
            if at >= 0:
                used.add(text[at + len(key) + 1:].split('"')[0])
    used |= {"VULeft", "VURight"}

    def children():
        for name in sorted(used):
            if name:
                k.elem("Image", [("Name", name), ("Image", name + ".png")])

    k.elem("Images", [], children)


def hooks(k):
    def side(prefix, **kw):
        result = [(prefix + ".Enabled", 1), (prefix + ".Placement", 0), (prefix + ".BeginAlign.Enabled", 1),
                  (prefix + ".EndAlign.Enabled", 1)]
        return result

    def children():
        k.elem("Hook", [("View", "Deck1View"), ("HookView", "MixerView")] + side("LeftAlign") + [
            ("Attachement.Align", 0), ("Attachement.InAlign", 1)])
        k.elem("Hook", [("View", "Deck2View"), ("HookView", "MixerView")] + side("RightAlign") + [
            ("Attachement.Align", 2), ("Attachement.InAlign", 1)])
        k.elem("Hook", [("View", "LibraryView"), ("HookView", "MixerView")] + side("BottomAlign") + [
            ("BottomAlign.CenterAlign.Enabled", 1), ("Attachement.Align", 3), ("Attachement.InAlign", 4)])
        # The playlists are the decks' own: closing the library leaves them on the screen.
        k.elem("Hook", [("View", "PlayList1View"), ("HookView", "LibraryView")] + side("BottomAlign") + [
            ("HideOnClose", 0), ("Attachement.Align", 3), ("Attachement.InAlign", 0)])
        k.elem("Hook", [("View", "PlayList2View"), ("HookView", "LibraryView")] + side("BottomAlign") + [
            ("HideOnClose", 0), ("Attachement.Align", 3), ("Attachement.InAlign", 2)])
        views = ["%s%sView" % (e, o) for o in ("1", "2", "Mic") for e in EFFECTS]
        k.elem("Rack", [("Views", ",".join(views)), ("Left", k.P(1024 - 360)), ("Top", k.P(LIB_Y))])

    k.elem("Hooks", [], children)


def strings(k):
    def children():
        table = all_strings()
        for index, language in enumerate(LANGUAGES):
            def lang_children(index=index):
                for ident, texts in table:
                    k.elem("String", [("ID", ident), ("String", texts[index])])
                if index > 0:
                    # Mapped texts are compared without regard to letter case: each once.
                    mapped = set()
                    pairs = [(english, t[index - 1]) for english, t in CAPTIONS.items()]
                    pairs += [(terms[0], terms[index]) for terms in TERMS]
                    for english, translation in pairs:
                        if english.lower() in mapped or translation == english:
                            continue
                        mapped.add(english.lower())
                        k.elem("Mapping", [("ID", english), ("String", translation)])
            k.elem("Language", [("ID", language)], lang_children)

    k.elem("Strings", [], children)


def build(size, scale):
    k = Skin(scale, size)
    # The texts first: a caption is translated as its view loads, by the mappings loaded so far.
    strings(k)
    deck_view(k, 1)
    mixer_view(k)
    deck_view(k, 2)
    library_view(k)
    playlist_view(k, 1)
    playlist_view(k, 2)
    progress_view(k, "MediaScanView", "SCANNING FOLDERS", "Media.ScanDialog.ScanText", None)
    progress_view(k, "MediaAddView", "ADDING SONGS", "Media.AddDialog.AddText", "Media.AddDialog.Progress")
    progress_view(k, "MediaCleanView", "CLEANING THE LIBRARY", "Media.CleanDialog.Text", "Media.CleanDialog.Progress")
    editor_view(k)
    for owner in ("1", "2", "Mic"):
        for effect in EFFECTS:
            effect_view(k, effect, owner)
    message_view(k)
    images(k)
    hooks(k)
    header = ['<?xml version="1.0" encoding="UTF-8"?>',
              "<!-- Velkor, the skin Tornel starts with (%s). Written by layout.py: edit that file and run it"
              " again. -->" % size,
              "<Theme>"]
    text = "\n".join(header + k.out + ["</Theme>", ""])
    path = os.path.join(HERE, size, "Skin.xml")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    build("1024x768", 1.0)
    build("800x600", 800 / 1024)
